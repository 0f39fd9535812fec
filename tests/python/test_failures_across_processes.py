"""pixmorf.InternalFailure raised in a worker process reaches the parent as
the same class with the same message, also in a parent that never raised one."""

import pickle
import subprocess
import sys
import textwrap

import pytest

import pixmorf

NO_INPUT = 'An unexpected error result was met: "No image file found at specified input path"'


def test_failure_pickles_into_the_same_class_in_a_fresh_process(tmp_path):
    with pytest.raises(pixmorf.InternalFailure) as caught:
        pixmorf.convert_image_to_svg_py(str(tmp_path / "missing.png"), str(tmp_path / "out.svg"))
    assert pixmorf.InternalFailure.__bases__ == (BaseException,)
    copy = pickle.loads(pickle.dumps(caught.value))
    assert type(copy) is pixmorf.InternalFailure and copy.args == (NO_INPUT,)
    code = "import pickle, sys; failure = pickle.loads(sys.stdin.buffer.read()); print(type(failure).__module__, type(failure).__name__, failure)"
    outcome = subprocess.run([sys.executable, "-c", code], input=pickle.dumps(caught.value), capture_output=True, timeout=60)
    assert outcome.stdout.decode() == f"pixmorf InternalFailure {NO_INPUT}\n", outcome


# Workers started fresh ("spawn"); the parent itself never raises the failure.
SCRIPT = textwrap.dedent(
    """
    import concurrent.futures, multiprocessing, sys
    import pixmorf

    def convert(paths):
        return pixmorf.convert_image_to_svg_py(*paths)

    def convert_or_failure(paths):
        # multiprocessing.Pool hands only Exception back to the parent; any
        # other BaseException ends its worker, and map() waits for ever.
        try:
            return convert(paths)
        except pixmorf.InternalFailure as failure:
            return failure

    if __name__ == "__main__":
        missing = sys.argv[1]
        jobs = [(missing, missing + ".svg")]
        context = multiprocessing.get_context("spawn")
        with context.Pool(1) as pool:
            failure = pool.map_async(convert_or_failure, jobs).get(timeout=60)[0]
        print("Pool.map", type(failure) is pixmorf.InternalFailure, failure)
        with concurrent.futures.ProcessPoolExecutor(1, mp_context=context) as executor:
            try:
                list(executor.map(convert, jobs, timeout=60))
            except pixmorf.InternalFailure as failure:
                print("ProcessPoolExecutor", type(failure) is pixmorf.InternalFailure, failure)
    """
)


def test_failure_in_a_worker_process_reaches_the_parent(tmp_path):
    script = tmp_path / "workers.py"
    script.write_text(SCRIPT)
    outcome = subprocess.run(
        [sys.executable, str(script), str(tmp_path / "missing.png")], capture_output=True, text=True, timeout=120
    )
    assert outcome.stdout.splitlines() == [f"Pool.map True {NO_INPUT}", f"ProcessPoolExecutor True {NO_INPUT}"], outcome
