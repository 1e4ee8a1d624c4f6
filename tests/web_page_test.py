#!/usr/bin/python3
"""The page in a real browser: headless Chromium opens swlut-tuner.html from disk,
and what it downloads, shows and previews is checked against swlut, swlut-inspect
and swlut-preview run on the same options.

Usage: web_page_test.py PAGE SWLUT SWLUT_INSPECT SWLUT_PREVIEW [ARTEFACT_DIR]

Writes screenshots of the page (1280x800, the whole page at 1280 wide, and a narrow
window) to ARTEFACT_DIR (default: beside the page) and prints the redraw timing.
"""

import base64
import os
import pathlib
import re
import struct
import subprocess
import sys
import tempfile
import time
import zlib

from PIL import Image

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

# Cut-offs at and between the stored kernels, 101..105, gains at the level bounds (1.1,
# 1.2, 1.3 and just above them), the tie 1.125 that JavaScript would round the other
# way, both formats.
SETTINGS = [
    (10, 1000, 64), (10, 1400, 128), (15, 1100, 128), (17, 1101, 64), (20, 1200, 128),
    (33, 1201, 128), (45, 1300, 64), (50, 1301, 128), (60, 1125, 128), (62, 1250, 64),
    (75, 1000, 128), (88, 1399, 128), (99, 1001, 64), (100, 1400, 128), (101, 1100, 128),
    (102, 1200, 64), (103, 1300, 128), (104, 1050, 128), (105, 1400, 64), (105, 1000, 128),
]


def png(width: int, height: int, rows: bytes, colour_type: int, depth: int = 8) -> bytes:
    """A PNG with no colour chunks (no gAMA, iCCP or sRGB)."""
    def chunk(kind: bytes, data: bytes) -> bytes:
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    header = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) +
            chunk(b"IEND", b""))


def read_pnm(path: pathlib.Path) -> tuple[int, int, bytes]:
    """Width, height and samples of a binary PGM or PPM as swlut-preview writes it."""
    data = path.read_bytes()
    fields = data.split(maxsplit=4)
    return int(fields[1]), int(fields[2]), fields[4]


class Page:
    def __init__(self, url: str, downloads: pathlib.Path):
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for flag in ("--headless=new", "--window-size=1280,800", "--disable-gpu",
                     "--disable-dev-shm-usage", "--disable-background-networking",
                     "--allow-file-access-from-files",
                     # WebGL in software, for the unpremultiplied read-back of opened pictures
                     "--use-angle=swiftshader", "--enable-unsafe-swiftshader"):
            options.add_argument(flag)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")  # Chromium's sandbox refuses to run as root
        options.add_experimental_option("prefs", {
            "download.default_directory": str(downloads), "download.prompt_for_download": False})
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        self.driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        self.open(url)

    def open(self, url: str) -> None:
        self.driver.get(url)
        WebDriverWait(self.driver, 30).until(
            lambda d: d.execute_script("return !!(window.swlut && window.swlut.ready)"))

    def js(self, script: str, *args):
        return self.driver.execute_script(script, *args)

    def set(self, element_id: str, value) -> None:
        """Sets a control as the user would, one input event."""
        self.js("const e = document.getElementById(arguments[0]); e.value = arguments[1];"
                "e.dispatchEvent(new Event('input', {bubbles: true}));"
                "e.dispatchEvent(new Event('change', {bubbles: true}));", element_id, str(value))

    def text(self, element_id: str) -> str:
        """An element's text, or "" where the page has no such element."""
        return self.js("const e = document.getElementById(arguments[0]);"
                       "return e ? e.textContent : ''", element_id)

    def canvas(self, element_id: str) -> tuple[int, int, bytes]:
        """A preview canvas read back: width, height and its RGBA bytes."""
        w, h, data = self.js("""
            const c = document.getElementById(arguments[0]);
            const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
            let s = '';
            for (let i = 0; i < d.length; i += 8192) s += String.fromCharCode(...d.subarray(i, i + 8192));
            return [c.width, c.height, btoa(s)];""", element_id)
        return w, h, base64.b64decode(data)

    def console(self) -> str:
        return "\n".join(f"{e['level']}: {e['message']}" for e in self.driver.get_log("browser"))


def check(failures: list, ok: bool, what: str) -> None:
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def run(page: Page, tools: dict, scratch: pathlib.Path, downloads: pathlib.Path,
        artefacts: pathlib.Path) -> list:
    failures: list = []
    gain_text = lambda thousandths: repr(thousandths / 1000)  # the shortest decimal of the double

    # Downloads, file names and figures, for every setting, through A's controls and
    # the download button; B's for a few.
    for i, (cut_off, gain, phases) in enumerate(SETTINGS):
        side = "a" if i % 4 else "b"
        suffix = "" if side == "a" else "-b"
        subprocess.run([tools["swlut"], "-f", str(cut_off), "-g", gain_text(gain),
                        "-m", "0" if phases == 64 else "1"], cwd=scratch, check=True,
                       stdout=subprocess.DEVNULL)
        page.set("cut-off" + suffix, cut_off)
        page.set("gain" + suffix, gain_text(gain))
        page.set("phases" + suffix, phases)
        name = page.text(f"file-name-{side}")
        want = (scratch / name).read_bytes() if (scratch / name).exists() else None
        check(failures, want is not None, f"{cut_off},{gain},{phases}: the page names {name}, swlut wrote another")
        if want is None:
            continue
        api = bytes(page.js("return Array.from(window.swlut.fileBytes(...arguments))",
                            cut_off, gain / 1000, phases))
        check(failures, api == want, f"{name} ({phases}): window.swlut.fileBytes differs from swlut's file")
        check(failures, page.js("return window.swlut.fileName(...arguments)", cut_off, gain / 1000, phases) == name,
              f"{name}: window.swlut.fileName differs")
        for old in downloads.iterdir():
            old.unlink()
        page.driver.find_element(By.ID, f"download-{side}").click()
        target = downloads / name
        # Chromium writes a download under temporary names (".crdownload", hidden
        # ".org.chromium.*") and can reserve the final name with an empty file, so
        # it is done when the final name alone is left and is not empty.
        deadline = time.time() + 10
        while time.time() < deadline and not (
                [f.name for f in downloads.iterdir()] == [name] and target.stat().st_size > 0):
            time.sleep(0.05)
        check(failures, target.exists() and target.read_bytes() == want,
              f"{name} ({phases}): the downloaded file differs from swlut's")
        printed = subprocess.run([tools["inspect"], name], cwd=scratch, check=True,
                                 capture_output=True, text=True).stdout
        check(failures, page.text(f"summary-{side}") == printed,
              f"{name} ({phases}): the figures shown differ from swlut-inspect's")
        headroom = page.js("const e = document.getElementById(arguments[0]);"
                           "return [e.title, [...e.querySelectorAll('.meter > span')].map(b => b.style.width)]",
                           f"headroom-{side}")
        line = next(l.strip() for l in printed.splitlines() if l.strip().startswith("headroom"))
        used = [100 * (int(field) - int(spare)) / int(field)
                for spare, field in re.findall(r"tap \d: (\d+) of (\d+) spare", line)]
        shown = [float(w.rstrip("%")) for w in headroom[1]]
        check(failures, headroom[0] == line and len(used) == 4 and
              all(abs(a - b) < 1e-3 for a, b in zip(shown, used)),  # CSS keeps 6 digits
              f"{name}: headroom shown {headroom}, swlut-inspect says {line}")
        command = page.js("return document.getElementById(arguments[0]).value", f"command-{side}")
        check(failures, command == f"swlut -f {cut_off} -g {gain_text(gain)} -m {0 if phases == 64 else 1}",
              f"{name}: command line {command!r}")
        (scratch / name).unlink()

    # window.swlut clamps a gain as swlut does, and refuses what swlut refuses.
    check(failures, page.js("return window.swlut.fileName(60, 1.7, 128)") == "fc60G1.40_SWLUT.txt",
          "window.swlut.fileName(60, 1.7, 128) is not clamped to gain 1.40")
    refused = page.js("""return [[9, 1, 128], [60.5, 1, 128], [60, NaN, 128], [60, 1, 96]].map((options) => {
        try { window.swlut.fileBytes(...options); return 'accepted'; } catch (e) { return e.name; } })""")
    check(failures, refused == ["RangeError"] * 4, f"window.swlut.fileBytes on refused options: {refused}")

    # The keyboard moves a slider, and its label follows.
    page.set("cut-off", 60)
    page.driver.find_element(By.ID, "cut-off").send_keys(Keys.ARROW_RIGHT)
    check(failures, page.text("cut-off-value") == "61 % of Nyquist" and
          page.text("file-name-a").startswith("fc61G"), "the arrow key did not move the cut-off")

    # Previews against swlut-preview: a pattern through each side, and an opened RGB PNG.
    def preview_of(args: list, side: str, what: str) -> None:
        out = scratch / ("p.ppm" if "--pattern" not in args else "p.pgm")
        subprocess.run([tools["preview"], *args, str(out)], check=True, capture_output=True)
        w, h, samples = read_pnm(out)
        cw, ch, rgba = page.canvas(f"preview-{side}")
        channels = 1 if out.suffix == ".pgm" else 3
        got = b"".join(rgba[i:i + channels] for i in range(0, len(rgba), 4))
        check(failures, (cw, ch) == (w, h) and got == samples, f"preview {what} differs from swlut-preview's")

    def show_pattern(pattern: str, source: tuple, size: tuple) -> None:
        for element_id, value in (("pattern", pattern), ("source-width", source[0]), ("source-height", source[1]),
                                  ("out-width", size[0]), ("out-height", size[1])):
            page.set(element_id, value)

    for side, cut_off, gain, phases, pattern, source, size in (
            ("a", 60, "1.2", 128, "zoneplate", (720, 720), (512, 512)),
            ("b", 35, "1.4", 64, "edge", (200, 150), (333, 101))):
        suffix = "" if side == "a" else "-b"
        page.set("cut-off" + suffix, cut_off)
        page.set("gain" + suffix, gain)
        page.set("phases" + suffix, phases)
        show_pattern(pattern, source, size)
        preview_of(["--cut-off", str(cut_off), "--gain", gain, "--phases", str(phases), "--pattern", pattern,
                    "--pattern-size", "%dx%d" % source, "--size", "%dx%d" % size], side,
                   f"{side.upper()}, {pattern} {source} to {size}")

    width, height = 61, 47
    rows = b"".join(b"\0" + bytes((x * 37 + y * 11) % 256 if c == 0 else (x * y) % 256 if c == 1 else
                                  255 * ((x // 4 + y // 4) % 2) for x in range(width) for c in range(3))
                    for y in range(height))
    picture = scratch / "opened.png"
    picture.write_bytes(png(width, height, rows, 2))
    page.set("out-width", 150)
    page.set("out-height", 90)
    page.driver.find_element(By.ID, "open-image").send_keys(str(picture))
    WebDriverWait(page.driver, 10).until(lambda d: page.js("return window.swlut.settings().pattern") == "image")
    preview_of(["--cut-off", "60", "--gain", "1.2", "--size", "150x90", str(picture)], "a",
               "A, an opened RGB PNG")

    # Opened pictures with alpha, and colours that are almost gray: the page's pixels,
    # alpha included, are swlut-preview's, with no rounding through premultiplied alpha.
    def rows_of(pixel, channels: int) -> bytes:
        return b"".join(b"\0" + bytes(v for x in range(width) for v in pixel(x, y)[:channels])
                        for y in range(height))
    alphas = lambda x, y: (x * 7 + y * 13) % 256
    cases = [
        ("gray+alpha", 4, 2, lambda x, y: ((x * 5 + y) % 256, alphas(x, y))),
        ("RGBA with R = G = B", 6, 4, lambda x, y: ((x * 9) % 256,) * 3 + (alphas(x, y),)),
        ("semi-transparent colours", 6, 4,
         lambda x, y: ((x * 37) % 256, (y * 29) % 256, (x * y) % 256, 1 + (x + y) % 40)),
        ("RGB with R = G", 2, 3, lambda x, y: ((x * 3) % 256, (x * 3) % 256, (y * 17) % 256)),
    ]
    for what, colour_type, channels, pixel in cases:
        path = scratch / f"alpha-{colour_type}-{channels}.png"
        path.write_bytes(png(width, height, rows_of(pixel, channels), colour_type))
        page.driver.find_element(By.ID, "open-image").send_keys(str(path))
        WebDriverWait(page.driver, 10).until(
            lambda d: page.js("return document.getElementById('pattern').selectedOptions[0].textContent")
            == f"opened: {path.name}")
        out = scratch / "alpha-out.png"
        subprocess.run([tools["preview"], "--cut-off", "60", "--gain", "1.2", "--size", "150x90",
                        str(path), str(out)], check=True, capture_output=True)
        want = Image.open(out).convert("RGBA").tobytes()
        pixels = page.js("return window.swlut.previewPixels ? window.swlut.previewPixels('a') : null")
        got = bytes(pixels) if pixels is not None else page.canvas("preview-a")[2]
        check(failures, got == want, f"preview of an opened {what} PNG differs from swlut-preview's")
        check(failures, page.text("picture-note") == "", f"{what}: a note {page.text('picture-note')!r}")
    sixteen = scratch / "sixteen.png"
    sixteen.write_bytes(png(4, 3, b"".join(b"\0" + bytes(8) for _ in range(3)), 0, depth=16))
    page.driver.find_element(By.ID, "open-image").send_keys(str(sixteen))
    WebDriverWait(page.driver, 10).until(  # the note is written before the option's name
        lambda d: page.js("return document.getElementById('pattern').selectedOptions[0].textContent")
        == "opened: sixteen.png")
    check(failures, "16-bit" in page.text("picture-note") and "sixteen.png" in page.text("picture-note"),
          f"a 16-bit PNG's note: {page.text('picture-note')!r}")
    page.set("pattern", "zoneplate")
    check(failures, not page.js("const e = document.getElementById('picture-note');"
                                "return !e || e.checkVisibility()"),
          "the picture's note stays beside a pattern")
    page.set("pattern", "image")

    # Bad pictures: a message, and the preview and controls carry on.
    before = page.canvas("preview-a")
    not_image = scratch / "notes.png"
    not_image.write_text("not a picture\n")
    too_large = scratch / "wide.png"
    too_large.write_bytes(png(4097, 1, b"\0" + bytes(4097), 0))
    for path, words in ((not_image, "not an image"), (too_large, "larger than 4096 × 4096")):
        page.driver.find_element(By.ID, "open-image").send_keys(str(path))
        WebDriverWait(page.driver, 10).until(lambda d: page.text("message") != "")
        message = page.text("message")
        check(failures, path.name in message and words in message, f"{path.name}: message {message!r}")
        check(failures, page.canvas("preview-a") == before, f"{path.name} changed the preview")
        page.set("pattern", "image")  # clears the message
    page.set("cut-off", 70)
    check(failures, page.text("file-name-a").startswith("fc70G"), "the page stopped after a bad picture")

    # The settings travel in the URL fragment.
    page.set("pattern", "impulses")
    WebDriverWait(page.driver, 10).until(lambda d: "pattern=impulses" in d.current_url)
    link = page.driver.current_url
    page.open(link)
    check(failures, page.text("file-name-a").startswith("fc70G1.20") and page.text("file-name-b") == "fc35G1.40_SWLUT.txt"
          and page.js("return document.getElementById('phases-b').value") == "64"
          and page.js("return document.getElementById('pattern').value") == "impulses",
          f"the link {link} did not reopen the same view")
    # A fragment out of range gives the defaults, part by part.
    page.open(link.split("#")[0] + "#a=9,5000,96&b=40,1100,64&zoom=3&size=0x5")
    check(failures, page.text("file-name-a") == "fc60G1.20_SWLUT.txt" and page.text("file-name-b") == "fc40G1.10_SWLUT.txt"
          and page.js("return [document.getElementById('zoom').value, document.getElementById('out-width').value]")
          == ["1", "512"], "a fragment out of range was not replaced by the defaults")

    # The plotted phases: none ticked travels as an empty list; any item the page
    # cannot tick gives the defaults; a list the page wrote comes back as it was.
    base_url = link.split("#")[0]
    ticked = lambda: page.js("return [...document.querySelectorAll('.plot-phases input:checked')]"
                             ".map(b => Number(b.value))")
    for fragment, wanted in [("phases=", []), ("phases=16,112", [16, 112]),
                             ("phases=%3Cscript%3Ealert(1)%3C/script%3E,1e999,-7", [0, 32, 64, 96, 127]),
                             ("phases=0,32,5", [0, 32, 64, 96, 127]), ("phases=0,032", [0, 32, 64, 96, 127])]:
        page.open(f"{base_url}#{fragment}")
        check(failures, ticked() == wanted, f"#{fragment} ticks {ticked()}, not {wanted}")
    page.open(f"{base_url}#phases=")
    page.js("window.swlut.render()")
    WebDriverWait(page.driver, 10).until(lambda d: "&pattern=" in d.current_url)
    page.open(page.driver.current_url)
    check(failures, ticked() == [], f"no phase ticked did not survive a link: {page.driver.current_url}")
    # Gain 1.4 and a preview that is not square survive a round trip; B's preview is
    # named by B's file name; the gain label shows three decimals.
    page.open(f"{base_url}#a=41,1125,64&b=77,1400,128&size=300x200&source=640x480&zoom=4")
    page.js("window.swlut.render()")
    WebDriverWait(page.driver, 10).until(lambda d: "&size=" in d.current_url)
    again = page.driver.current_url.split("#")[1]
    check(failures, "a=41,1125,64" in again and "b=77,1400,128" in again and "size=300x200" in again
          and "source=640x480" in again and "zoom=4" in again, f"the round trip gave #{again}")
    check(failures, page.text("preview-name-b") == page.text("file-name-b") == "fc77G1.40_SWLUT.txt",
          f"B's preview is named {page.text('preview-name-b')!r}")
    check(failures, page.text("gain-value") == "1.125", f"the gain 1.125 reads {page.text('gain-value')!r}")
    page.open(link)  # the view the checks below start from

    # Fit for my sizes: the button gives A the tables swlut-preview --fit chooses, one an
    # axis, and A previews as swlut-preview --htable --vtable does; the lines beside it
    # are the program's; the sizes travel in the link.
    for element_id, value in (("pattern", "zoneplate"), ("fit-in-width", 640), ("fit-in-height", 360),
                              ("fit-out-width", 300), ("fit-out-height", 200), ("fit-sharpness", 0.5)):
        page.set(element_id, value)
    page.js("document.getElementById('fit-button').click()")
    fitted = subprocess.run([tools["preview"], "--fit", "640x360:300x200", "--sharpness", "0.5"],
                            capture_output=True, text=True, check=True).stdout
    check(failures, page.text("fit-lines") == "$ swlut-preview --fit 640x360:300x200 --sharpness 0.5\n" + fitted,
          f"the fit's lines are {page.text('fit-lines')!r}, not swlut-preview's {fitted!r}")
    commands = {line[0]: line.split(": ", 1)[1].split() for line in fitted.splitlines() if line[:3] in ("h: ", "v: ")}
    names = {}
    for axis, command in commands.items():
        subprocess.run([tools["swlut"], *command[1:]], cwd=scratch, check=True, stdout=subprocess.DEVNULL)
        names[axis] = f"fc{command[2]}G{float(command[4]):.2f}_SWLUT.txt"
    check(failures, names["h"] != names["v"], f"the fit's sizes give one table for both axes: {names}")
    check(failures, page.text("file-name-a") == f"h {names['h']}, v {names['v']}",
          f"A holds {page.text('file-name-a')!r} after the fit, not {names}")
    check(failures, page.js("return document.getElementById('phases').value") == "128", "the fit left A at 64 phases")
    check(failures, page.text("file-name-b") == "fc35G1.40_SWLUT.txt", "the fit changed B")
    preview_of(["--htable", str(scratch / names["h"]), "--vtable", str(scratch / names["v"]), "--pattern", "zoneplate",
                "--pattern-size", "640x360", "--size", "300x200"], "a", "A per axis after the fit")
    WebDriverWait(page.driver, 10).until(lambda d: "fit=640x360:300x200" in d.current_url)
    fit_link = page.driver.current_url
    check(failures, "sharpness=0.5" in fit_link and "&axes=" in fit_link, f"the fit's link is {fit_link}")
    page.open(fit_link)
    check(failures, page.text("file-name-a") == f"h {names['h']}, v {names['v']}" and
          page.text("fit-lines").endswith(fitted), f"the link {fit_link} did not reopen the fit")
    # Moving A's controls leaves the per-axis mode.
    page.set("cut-off", 50)
    check(failures, page.text("file-name-a").startswith("fc50G"), "A stayed per axis after its cut-off moved")
    # Sizes beyond the preview's limits: refused with the limits named, the lines shown.
    page.set("fit-out-width", 3000)
    page.js("document.getElementById('fit-button').click()")
    check(failures, "4096 × 4096" in page.text("fit-message") and "2048 × 2048" in page.text("fit-message")
          and "640x360:3000x200" in page.text("fit-lines"), f"the fit beyond the preview said {page.text('fit-message')!r}")
    check(failures, page.js("return window.swlut.settings().size") == {"width": 300, "height": 200},
          "a fit beyond the preview's limits changed its size")
    # With an opened picture, the fit's input size is the picture's own.
    page.driver.find_element(By.ID, "open-image").send_keys(str(picture))
    WebDriverWait(page.driver, 10).until(lambda d: page.js("return window.swlut.settings().pattern") == "image")
    check(failures, page.js("return [document.getElementById('fit-in-width').value,"
                            "document.getElementById('fit-in-height').value, document.getElementById('fit-in-width').disabled]")
          == ["61", "47", True], "an opened picture's size is not the fit's input size")
    check(failures, "swlut-preview --fit 61x47:3000x200" in page.text("fit-lines"),
          f"the fit's lines for an opened picture: {page.text('fit-lines')[:60]!r}")
    page.open(link)
    check(failures, page.text("fit-message") == "", f"a new view kept the fit's message {page.text('fit-message')!r}")

    # Timing: 50 moves of A's cut-off, each redrawing its table, the plots and a 512x512
    # preview of the zone plate.
    show_pattern("zoneplate", (720, 720), (512, 512))
    # Each move starts a frame: the time runs from the input event through the page's
    # script and the browser's style, layout and paint of that frame, to the first task
    # after it. The script's share alone is printed too.
    # The machine's timing is noisy (other work on its cores), so up to three rounds of
    # 50 moves run, and the first whose median is within 16 ms ends it.
    median = lambda times: (sorted(times)[24] + sorted(times)[25]) / 2
    for round_ in range(3):
        script, frame = page.driver.execute_async_script("""
            const done = arguments[arguments.length - 1];
            const e = document.getElementById('cut-off');
            const script = [], frame = [];
            const move = (i) => requestAnimationFrame(() => {
              const start = performance.now();
              e.value = String(20 + i);
              e.dispatchEvent(new Event('input', {bubbles: true}));
              script.push(performance.now() - start);
              setTimeout(() => {
                frame.push(performance.now() - start);
                if (i < 49) move(i + 1); else done([script, frame]);
              }, 0);
            });
            move(0);""")
        print(f"redraw after a slider move (the table, the plots and its 512x512 preview): median "
              f"{median(frame):.1f} ms over 50 moves, slowest {max(frame):.1f} ms; the page's script alone "
              f"{median(script):.1f} ms")
        if median(frame) < 16:
            break
    check(failures, median(frame) < 16, f"a slider move takes {median(frame):.1f} ms, over 16 ms, in 3 rounds")

    # Pictures of the page, for looking at (and the README's).
    page.set("cut-off", 60)
    page.set("zoom", 2)
    page.js("document.activeElement.blur()")
    time.sleep(0.3)
    view = lambda width, height: page.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
        "width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})
    view(1280, 800)
    time.sleep(0.3)
    page.driver.save_screenshot(str(artefacts / "swlut-tuner-1280x800.png"))
    full = page.driver.execute_cdp_cmd("Page.captureScreenshot", {"captureBeyondViewport": True, "format": "png",
                                       "clip": {"x": 0, "y": 0, "width": 1280, "scale": 1,
                                                "height": page.js("return document.documentElement.scrollHeight")}})
    (artefacts / "swlut-tuner.png").write_bytes(base64.b64decode(full["data"]))
    view(400, 860)
    time.sleep(0.3)
    check(failures, page.js("return document.documentElement.scrollWidth <= window.innerWidth + 1"),
          "a narrow window scrolls sideways")
    page.driver.save_screenshot(str(artefacts / "swlut-tuner-narrow.png"))

    severe = [e for e in page.driver.get_log("browser") if e["level"] == "SEVERE"]
    check(failures, not severe, f"the page logged errors: {severe}")
    return failures


def main() -> int:
    page_path, swlut, inspect, preview = (pathlib.Path(a).resolve() for a in sys.argv[1:5])
    artefacts = pathlib.Path(sys.argv[5]).resolve() if len(sys.argv) > 5 else page_path.parent
    artefacts.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory() as scratch_dir, tempfile.TemporaryDirectory() as download_dir:
        page = Page(page_path.as_uri(), pathlib.Path(download_dir))
        try:
            failures = run(page, {"swlut": swlut, "inspect": inspect, "preview": preview},
                           pathlib.Path(scratch_dir), pathlib.Path(download_dir), artefacts)
        except Exception:
            print(page.console())
            raise
        finally:
            logs = page.console()
            page.driver.quit()
    if failures:
        print(logs)
        print(f"{len(failures)} failed")
        return 1
    print(f"page checks passed; screenshots in {artefacts}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
