# Types of the swlut module, for editors and type checkers.
from typing import Any, Optional, Sequence, Tuple, Union
import os

import numpy as np
import numpy.typing as npt

__version__: str


class TableError(ValueError):
    """A SW LUT file the strict reader refuses; .entry and .byte say where (from 0)."""
    entry: int
    byte: int


class Table:
    """A SW LUT table: made as swlut makes it, or read."""

    def __init__(self, cut_off: int = 60, gain: float = 1.0, phases: int = 64) -> None: ...
    @staticmethod
    def read(path_or_bytes: Union[str, os.PathLike, bytes]) -> "Table": ...
    @staticmethod
    def from_weights(weights: npt.ArrayLike) -> "Table": ...
    @property
    def file_name(self) -> Optional[str]: ...
    @property
    def file_bytes(self) -> bytes: ...
    @property
    def weights(self) -> npt.NDArray[np.int16]: ...
    @property
    def words(self) -> npt.NDArray[np.uint64]: ...
    @property
    def phases(self) -> int: ...
    @property
    def summary(self) -> str: ...
    def response(self, frequencies: Sequence[float],
                 phase: Optional[int] = None) -> npt.NDArray[np.float64]: ...
    def export(self, format: str) -> Union[str, bytes]: ...
    def write(self, directory: str = ".") -> str: ...
    def _repr_svg_(self) -> str: ...


def scale(picture: npt.NDArray[Union[np.uint8, np.uint16]],
          size: Optional[Tuple[int, int]] = None, scale: Optional[float] = None,
          table: Optional[Table] = None, htable: Optional[Table] = None,
          vtable: Optional[Table] = None, mapping: str = "centre", rounding: str = "nearest",
          precision: str = "sample", order: str = "hv", edges: str = "replicate",
          depth: int = 8, input_depth: Optional[int] = None,
          threads: Optional[int] = None) -> npt.NDArray[Union[np.uint8, np.uint16]]: ...


def pattern(name: str, width: int = 512, height: int = 512) -> npt.NDArray[np.uint8]: ...


def read_picture(path: str) -> npt.NDArray[Union[np.uint8, np.uint16]]: ...


def write_picture(path: str, picture: npt.NDArray[Union[np.uint8, np.uint16]],
                  png_compression: int = 1) -> None: ...


class Fit:
    """The tables swlut-preview --fit chooses for a ratio."""
    @property
    def h(self) -> Table: ...
    @property
    def v(self) -> Table: ...
    @property
    def figures(self) -> dict[str, dict[str, Union[int, float, bool]]]: ...


def fit(in_size: Tuple[int, int], out_size: Tuple[int, int],
        sharpness: float = 0.0) -> Fit: ...


class TableSet:
    """A driver's table set, as swlut-preview --fit-set makes it."""
    @property
    def bands(self) -> list[dict[str, Any]]: ...
    @property
    def error_pct(self) -> Optional[float]: ...
    @property
    def summary(self) -> str: ...
    def header(self) -> str: ...
    def write(self, directory: str) -> list[str]: ...


def fit_set(low: Union[float, int, str], high: Union[float, int, str], set_size: int = 8,
            sharpness: float = 0.0, phases: int = 128, name: str = "swlut_set") -> TableSet: ...


def scale_planes(y: npt.NDArray[Union[np.uint8, np.uint16]],
                 cb: npt.NDArray[Union[np.uint8, np.uint16]],
                 cr: npt.NDArray[Union[np.uint8, np.uint16]], size: Tuple[int, int],
                 subsampling: str = "420", siting: Optional[str] = None,
                 table: Optional[Table] = None, chroma_table: Optional[Table] = None,
                 mapping: str = "centre", rounding: str = "nearest", precision: str = "sample",
                 order: str = "hv", edges: str = "replicate", depth: Optional[int] = None,
                 input_depth: Optional[int] = None, threads: Optional[int] = None
                 ) -> Tuple[npt.NDArray[Union[np.uint8, np.uint16]], ...]: ...


class Clip:
    """A YUV4MPEG2 clip: its header's parameters and its frames."""
    def __init__(self, width: int, height: int, tag: str = "420jpeg") -> None: ...
    @property
    def width(self) -> int: ...
    @property
    def height(self) -> int: ...
    @property
    def depth(self) -> int: ...
    @property
    def tag(self) -> str: ...
    rate: Optional[str]
    aspect: Optional[str]
    extensions: list[str]
    frames: list[Tuple[npt.NDArray[Union[np.uint8, np.uint16]], ...]]
    frame_parameters: list[str]


def read_y4m(path: str) -> Clip: ...


def write_y4m(path: str, clip: Clip) -> None: ...


def measure(picture: npt.NDArray[Union[np.uint8, np.uint16]],
            size: Optional[Tuple[int, int]] = None, scale: Optional[float] = None,
            table: Optional[Table] = None, htable: Optional[Table] = None,
            vtable: Optional[Table] = None, mapping: str = "centre", rounding: str = "nearest",
            precision: str = "sample", order: str = "hv", edges: str = "replicate",
            input_depth: Optional[int] = None) -> dict[str, dict[str, float]]: ...
