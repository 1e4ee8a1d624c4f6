"""swlut-inspect --export, each format read by a consumer of its own: the C compiler,
Icarus Verilog, srecord and small parsers written here from the formats' published
syntax (not the exporter's own reader).

Usage: export_test.py SWLUT SWLUT_INSPECT
"""

import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile


def sw_lut_bytes(path: pathlib.Path) -> bytes:
    return bytes(int(token, 16) for token in path.read_text().split())


def words_of(entry_bytes: bytes) -> list[int]:
    """40-bit words, bytes least significant first."""
    return [int.from_bytes(entry_bytes[k:k + 5], "little") for k in range(0, len(entry_bytes), 5)]


def export(inspect: str, d: pathlib.Path, fmt: str, table: str, out: str) -> None:
    run = subprocess.run([inspect, "--export", fmt, "-o", out, table], cwd=d,
                         capture_output=True, text=True)
    assert run.returncode == 0, (fmt, table, run.stderr)
    assert run.stdout == "", run.stdout


def parse_coe(text: str) -> list[int]:
    """Xilinx COE: ';' comments, keyword=value; the vector is comma-separated values."""
    body = "\n".join(line.split(";", 1)[0] if line.lstrip().startswith(";") else line
                     for line in text.splitlines())
    radix = re.search(r"memory_initialization_radix\s*=\s*(\d+)\s*;", body)
    assert radix and radix.group(1) == "16", body[:200]
    vector = re.search(r"memory_initialization_vector\s*=([^;]*);", body, re.S)
    return [int(v, 16) for v in vector.group(1).replace("\n", "").split(",")]


def parse_mif(text: str) -> tuple[int, int, list[int]]:
    """Intel MIF: '--' line comments and '%' block comments; address : data; pairs."""
    text = re.sub(r"%[^%]*%", "", text)
    text = "\n".join(line.split("--", 1)[0] for line in text.splitlines())
    width = int(re.search(r"WIDTH\s*=\s*(\d+)\s*;", text).group(1))
    depth = int(re.search(r"DEPTH\s*=\s*(\d+)\s*;", text).group(1))
    assert re.search(r"ADDRESS_RADIX\s*=\s*UNS\s*;", text) and re.search(r"DATA_RADIX\s*=\s*HEX\s*;", text)
    content = re.search(r"CONTENT\s+BEGIN(.*)END\s*;", text, re.S).group(1)
    words = [0] * depth
    for address, data in re.findall(r"(\d+)\s*:\s*([0-9A-Fa-f]+)\s*;", content):
        words[int(address)] = int(data, 16)
    return width, depth, words


def check_c(d: pathlib.Path, tables: dict, headers: dict) -> None:
    """Two tables in one translation unit, as C99 and as C++, printing their bytes."""
    includes = "".join(f'#include "{h}"\n' for h in headers.values())
    prints = "".join(
        f'  for (unsigned i = 0; i < sizeof {sym}_bytes; ++i) printf("0x%02X ", {sym}_bytes[i]);\n'
        f'  printf("\\n%u\\n", (unsigned)(sizeof {sym}_words / sizeof {sym}_words[0]));\n'
        for sym in tables)
    (d / "main.c").write_text(f"#include <stdio.h>\n{includes}\nint main(void) {{\n{prints}"
                              "  return 0;\n}\n")
    shutil.copy(d / "main.c", d / "main.cpp")
    expected = "".join(f"{(d / f).read_text()}\n{n}\n" for f, n in tables.values())
    for compiler, source, flags in (("cc", "main.c", ["-std=c99", "-pedantic"]),
                                    ("c++", "main.cpp", ["-std=c++17"])):
        subprocess.run([compiler, *flags, "-Wall", "-Wextra", "-Werror", "-I.", source,
                        "-o", "main"], cwd=d, check=True)
        out = subprocess.run(["./main"], cwd=d, capture_output=True, text=True, check=True).stdout
        assert out == expected, (compiler, out[:200], expected[:200])


def check_memh(d: pathlib.Path, memh: str, words: list[int]) -> None:
    bench = (f"module t; reg [39:0] mem [0:{len(words) - 1}]; integer i;\n"
             f'initial begin $readmemh("{memh}", mem);\n'
             f'for (i = 0; i < {len(words)}; i = i + 1) $display("%010h", mem[i]); $finish; end\n'
             "endmodule\n")
    (d / "t.v").write_text(bench)
    subprocess.run(["iverilog", "-o", "t.vvp", "t.v"], cwd=d, check=True)
    out = subprocess.run(["vvp", "-n", "t.vvp"], cwd=d, capture_output=True, text=True,
                         check=True).stdout.split()
    assert [int(w, 16) for w in out if re.fullmatch(r"[0-9a-f]{10}", w)] == words, out[:5]


def check_srecord(d: pathlib.Path, mif: str, binary: str, entry_bytes: bytes) -> None:
    # srecord lays each 40-bit MIF word down as 5 bytes, here least significant first,
    # which is the SW LUT file's own order.
    for source, fmt in ((mif, "-mif"), (binary, "-binary")):
        subprocess.run(["srec_cat", source, fmt, "-o", "back.bin", "-binary"], cwd=d, check=True)
        assert (d / "back.bin").read_bytes() == entry_bytes, (source, fmt)


def main() -> int:
    swlut, inspect = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as tmp:
        d = pathlib.Path(tmp)
        subprocess.run([swlut, "-f", "62", "-g", "1.25", "-m", "1"], cwd=d, check=True)
        subprocess.run([swlut, "-f", "60"], cwd=d, check=True)
        # A name holding "*/", a line break, "--" and "%": nothing may break out.
        (d / "x*").mkdir()
        odd = "x*/\n--odd%?? *.txt"
        shutil.copy(d / "fc60G1.00_SWLUT.txt", d / odd)
        tables = {"swlut_fc62_g125_128": ("fc62G1.25_SWLUT.txt", 128),
                  "swlut_fc60_g100_64": ("fc60G1.00_SWLUT.txt", 64)}
        headers = {}
        for sym, (f, _) in tables.items():
            headers[sym] = f + ".h"
            export(inspect, d, "c", f, headers[sym])
        export(inspect, d, "c", odd, "odd.h")
        odd_symbol = re.search(r"static const uint8_t (\w+)_bytes", (d / "odd.h").read_text()).group(1)
        tables[odd_symbol] = (odd, 64)
        headers[odd_symbol] = "odd.h"
        check_c(d, tables, headers)
        for f, n in tables.values():
            entry_bytes = sw_lut_bytes(d / f)
            words = words_of(entry_bytes)
            for fmt in ("coe", "mif", "memh", "bin"):
                export(inspect, d, fmt, f, "t." + fmt)
            assert parse_coe((d / "t.coe").read_text()) == words
            assert parse_mif((d / "t.mif").read_text()) == (40, n, words)
            check_memh(d, "t.memh", words)
            assert (d / "t.bin").read_bytes() == entry_bytes
            check_srecord(d, "t.mif", "t.bin", entry_bytes)
        # The same table always exports the same bytes.
        for name in ("a.mif", "b.mif"):
            export(inspect, d, "mif", "fc60G1.00_SWLUT.txt", name)
        assert (d / "a.mif").read_bytes() == (d / "b.mif").read_bytes()
        # The odd name is escaped in every comment: no line of it starts outside one.
        for fmt, lead in (("coe", ";"), ("mif", "--"), ("memh", "//")):
            export(inspect, d, fmt, odd, "odd." + fmt)
            first = (d / ("odd." + fmt)).read_text().splitlines()[0]
            assert first.startswith(lead) and "\\x0A" in first, first
        assert "\\x25" in (d / "odd.mif").read_text().splitlines()[0]
        # Binary to a terminal is refused.
        master, slave = os.openpty()
        run = subprocess.run([inspect, "--export", "bin", "fc60G1.00_SWLUT.txt"], cwd=d,
                             stdout=slave, stderr=subprocess.PIPE, text=True)
        os.close(slave)
        os.close(master)
        assert run.returncode == 2 and "standard output is a terminal" in run.stderr, run
        # Bad input: the reader's message and nothing exported; an unknown format.
        (d / "broken.txt").write_text("0x3a")
        run = subprocess.run([inspect, "--export", "coe", "-o", "b.coe", "broken.txt"], cwd=d,
                             capture_output=True, text=True)
        assert run.returncode == 1 and not (d / "b.coe").exists(), run
        assert run.stderr == "swlut-inspect: broken.txt: entry 0 (byte 0): lower-case hex digit 'a'\n", run.stderr
        run = subprocess.run([inspect, "--export", "vhdl", "fc60G1.00_SWLUT.txt"], cwd=d,
                             capture_output=True, text=True)
        assert run.returncode == 2 and "the formats are c, coe, mif, memh, bin" in run.stderr, run
        run = subprocess.run([inspect, "--export", "c", "-o", "fc60G1.00_SWLUT.txt",
                              "fc60G1.00_SWLUT.txt"], cwd=d, capture_output=True, text=True)
        assert run.returncode == 2 and "not overwritten" in run.stderr, run
        assert (d / "fc60G1.00_SWLUT.txt").read_text().startswith("0x36 0x2E 0x61 0x83 0x81 ")
    print("exports read back by cc, c++, iverilog, srec_cat and the parsers here")
    return 0


if __name__ == "__main__":
    sys.exit(main())
