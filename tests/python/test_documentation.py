"""Every Python block of the README and of docs/description.md runs as written.

The blocks of one document run in order in one namespace, as a reader pastes
them into one session, in a folder that holds the pictures they name."""

import os
import re
from pathlib import Path

import numpy as np
import pytest
from PIL import Image

ROOT = Path(__file__).resolve().parents[2]
DOCUMENTS = ["README.md", "docs/description.md"]
BLOCK = re.compile(r"^```python\n(.*?)^```$", re.MULTILINE | re.DOTALL)


def python_blocks(document: str) -> list[str]:
    return BLOCK.findall((ROOT / document).read_text(encoding="utf-8"))


@pytest.fixture
def pictures(tmp_path, monkeypatch):
    """The pictures the blocks name, in the working folder."""
    rng = np.random.default_rng(5)
    colours = rng.integers(0, 256, (4, 3), dtype=np.uint8)
    labels = rng.integers(0, 4, (12, 16)).repeat(6, axis=0).repeat(6, axis=1)
    rgb = colours[labels]
    rgba = np.dstack([rgb, np.where(labels == 0, 0, 255).astype(np.uint8)])
    Image.fromarray(rgb).save(tmp_path / "photo.png")
    Image.fromarray(rgb).save(tmp_path / "in.png")
    Image.fromarray(rgb).save(tmp_path / "photo.jpg")
    Image.fromarray(rgba).save(tmp_path / "logo.png")
    Image.fromarray(rgba).save(tmp_path / "logo.webp", lossless=True)
    monkeypatch.chdir(tmp_path)
    return tmp_path


@pytest.mark.parametrize("document", DOCUMENTS)
def test_python_blocks_run(document, pictures, capsys):
    pytest.importorskip("cv2", reason="the README's OpenCV example needs opencv-python-headless")
    blocks = python_blocks(document)
    assert blocks, f"{document} has no Python blocks"
    namespace: dict[str, object] = {"__name__": "__documentation__"}
    for number, block in enumerate(blocks, 1):
        try:
            exec(compile(block, f"{document}, Python block {number}", "exec"), namespace)
        except Exception as error:
            pytest.fail(f"{document}, Python block {number} raised {error!r}:\n{block}")
    assert (pictures / "photo.svg").stat().st_size > 0
    assert os.listdir(pictures) and capsys.readouterr().err == ""
