"""Raster images in, SVG documents out."""

import os
from collections.abc import Buffer, Sequence
from typing import Literal, Protocol, SupportsFloat, SupportsIndex, overload

__all__ = [
    "convert_image_to_svg_py",
    "convert_raw_image_to_svg",
    "convert_pixels_to_svg",
    "convert",
    "convert_array_to_svg",
    "ConversionError",
    "DecodeError",
    "MAX_IMAGE_PIXELS",
]

__version__: str

# The most pixels of an array given to convert or convert_array_to_svg; None: no limit.
MAX_IMAGE_PIXELS: int | None

class ConversionError(ValueError):
    """A picture that cannot be converted as asked."""

class DecodeError(ConversionError):
    """Data that is no picture in a format pixmorf decodes, or a damaged one."""

class _BinaryFile(Protocol):
    def read(self) -> bytes: ...

_Path = str | os.PathLike[str] | os.PathLike[bytes]
_Format = Literal[
    "png", "jpg", "jpeg", "gif", "webp", "pbm", "pam", "ppm", "pgm", "tif", "tiff", "tga", "dds", "bmp", "ico",
    "hdr", "ff", "farbfeld",
]

# Shared by all three functions; None (the default) selects the default value.
#   colormode, hierarchical, mode: every str is accepted; the listed words are
#     the meaningful ones, anything else selects the first one listed.
#   Integers, including the items of img_bytes, rgba_pixels and size, are read
#     through __index__, so int, bool and integer-like objects (numpy integers,
#     for instance) qualify; length_threshold goes through the interpreter's
#     float conversion (a str is refused).
# Failed conversions raise Exception; convert_image_to_svg_py, and any function
# on an internal failure, raise InternalFailure (derived from BaseException).

class InternalFailure(BaseException):
    """Raised when the native code of pixmorf fails."""

def convert_image_to_svg_py(
    image_path: str,
    out_path: str,
    colormode: Literal["color", "binary"] | str | None = None,
    hierarchical: Literal["stacked", "cutout"] | str | None = None,
    mode: Literal["spline", "polygon", "none"] | str | None = None,
    filter_speckle: SupportsIndex | None = None,
    color_precision: SupportsIndex | None = None,
    layer_difference: SupportsIndex | None = None,
    corner_threshold: SupportsIndex | None = None,
    length_threshold: SupportsFloat | SupportsIndex | None = None,
    max_iterations: SupportsIndex | None = None,
    splice_threshold: SupportsIndex | None = None,
    path_precision: SupportsIndex | None = None,
) -> None:
    """Reads an image file and writes the SVG document to out_path."""

def convert_raw_image_to_svg(
    img_bytes: Sequence[SupportsIndex],
    img_format: str | None = None,
    colormode: Literal["color", "binary"] | str | None = None,
    hierarchical: Literal["stacked", "cutout"] | str | None = None,
    mode: Literal["spline", "polygon", "none"] | str | None = None,
    filter_speckle: SupportsIndex | None = None,
    color_precision: SupportsIndex | None = None,
    layer_difference: SupportsIndex | None = None,
    corner_threshold: SupportsIndex | None = None,
    length_threshold: SupportsFloat | SupportsIndex | None = None,
    max_iterations: SupportsIndex | None = None,
    splice_threshold: SupportsIndex | None = None,
    path_precision: SupportsIndex | None = None,
) -> str:
    """Converts encoded image bytes to SVG text.

    img_bytes is bytes, bytearray, memoryview or any other sequence of ints
    0..255 (a str is refused). img_format names the format, such as "png" or
    "jpg"; without it the format is recognised from the data.
    """

def convert_pixels_to_svg(
    rgba_pixels: Sequence[tuple[SupportsIndex, SupportsIndex, SupportsIndex, SupportsIndex]],
    size: tuple[SupportsIndex, SupportsIndex],
    colormode: Literal["color", "binary"] | str | None = None,
    hierarchical: Literal["stacked", "cutout"] | str | None = None,
    mode: Literal["spline", "polygon", "none"] | str | None = None,
    filter_speckle: SupportsIndex | None = None,
    color_precision: SupportsIndex | None = None,
    layer_difference: SupportsIndex | None = None,
    corner_threshold: SupportsIndex | None = None,
    length_threshold: SupportsFloat | SupportsIndex | None = None,
    max_iterations: SupportsIndex | None = None,
    splice_threshold: SupportsIndex | None = None,
    path_precision: SupportsIndex | None = None,
) -> str:
    """Converts a list of pixels to SVG text.

    rgba_pixels holds width * height (red, green, blue, alpha) tuples, row by
    row, each channel 0..255; size is (width, height).
    """

@overload
def convert(
    source: _Path | Buffer | _BinaryFile,
    output: None = None,
    *,
    format: _Format | str | None = None,
    colormode: Literal["color", "binary"] | None = "color",
    hierarchical: Literal["stacked", "cutout"] | None = "stacked",
    mode: Literal["spline", "polygon", "none"] | None = "spline",
    filter_speckle: SupportsIndex | None = 4,
    color_precision: SupportsIndex | None = 6,
    layer_difference: SupportsIndex | None = 16,
    corner_threshold: SupportsIndex | None = 60,
    length_threshold: SupportsFloat | SupportsIndex | None = 4.0,
    max_iterations: SupportsIndex | None = 10,
    splice_threshold: SupportsIndex | None = 45,
    path_precision: SupportsIndex | None = None,
    view_box: bool = False,
    opacity: bool = False,
    algorithm: Literal["exact", "fidelity"] | None = "exact",
) -> str: ...
@overload
def convert(
    source: _Path | Buffer | _BinaryFile,
    output: _Path | bytes,
    *,
    format: _Format | str | None = None,
    colormode: Literal["color", "binary"] | None = "color",
    hierarchical: Literal["stacked", "cutout"] | None = "stacked",
    mode: Literal["spline", "polygon", "none"] | None = "spline",
    filter_speckle: SupportsIndex | None = 4,
    color_precision: SupportsIndex | None = 6,
    layer_difference: SupportsIndex | None = 16,
    corner_threshold: SupportsIndex | None = 60,
    length_threshold: SupportsFloat | SupportsIndex | None = 4.0,
    max_iterations: SupportsIndex | None = 10,
    splice_threshold: SupportsIndex | None = 45,
    path_precision: SupportsIndex | None = None,
    view_box: bool = False,
    opacity: bool = False,
    algorithm: Literal["exact", "fidelity"] | None = "exact",
) -> None: ...
def convert_array_to_svg(
    pixels: Buffer,
    *,
    colormode: Literal["color", "binary"] | None = "color",
    hierarchical: Literal["stacked", "cutout"] | None = "stacked",
    mode: Literal["spline", "polygon", "none"] | None = "spline",
    filter_speckle: SupportsIndex | None = 4,
    color_precision: SupportsIndex | None = 6,
    layer_difference: SupportsIndex | None = 16,
    corner_threshold: SupportsIndex | None = 60,
    length_threshold: SupportsFloat | SupportsIndex | None = 4.0,
    max_iterations: SupportsIndex | None = 10,
    splice_threshold: SupportsIndex | None = 45,
    path_precision: SupportsIndex | None = None,
    view_box: bool = False,
    opacity: bool = False,
    algorithm: Literal["exact", "fidelity"] | None = "exact",
) -> str:
    """Converts an array of pixels to SVG text, letting other threads run meanwhile."""

# The option table and the decodable formats, for the pixmorf command:
# (name, kind, choices, minimum, maximum, default, metavar, help, accepts).
_OPTIONS: tuple[
    tuple[str, str, tuple[str, ...], float | None, float | None, str | int | float | bool | None, str, str, str], ...
]
_FORMATS: tuple[str, ...]

def _stop_conversions_at_exit() -> None: ...
