// The core compiled to WebAssembly gives the same bytes and the same summary text as
// the programs: run under Node's WASI, against swlut's files and swlut-inspect.
//
// Usage: node tests/web_core_test.mjs SWLUT_WEB_WASM SWLUT SWLUT_INSPECT
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { WASI } from "node:wasi";

const [wasmPath, swlut, inspect] = process.argv.slice(2);
const wasi = new WASI({ version: "preview1" });
const { instance } = await WebAssembly.instantiate(readFileSync(wasmPath), wasi.getImportObject());
wasi.initialize(instance);
const core = instance.exports;
const bytesAt = (n) => new Uint8Array(core.memory.buffer, core.swlut_buffer(), n).slice();
const textAt = (n) => new TextDecoder().decode(bytesAt(n));

const dir = mkdtempSync(join(tmpdir(), "swlut-web-"));
let checked = 0;
try {
  // Cut-offs at and between the stored kernels, 101..105, gains at the level bounds.
  for (const [cutOff, gain, phases] of [[60, 1000, 64], [62, 1250, 128], [105, 1400, 128],
                                         [10, 1000, 128], [99, 1001, 64], [43, 1220, 128],
                                         [101, 1100, 64], [27, 1400, 128], [77, 1234, 128]]) {
    const g = (gain / 1000).toString();
    execFileSync(swlut, ["-f", String(cutOff), "-g", g, "-m", phases === 64 ? "0" : "1"], { cwd: dir });
    const name = textAt(core.swlut_file_name(cutOff, gain / 1000));
    const want = readFileSync(join(dir, name));
    const got = bytesAt(core.swlut_file_bytes(cutOff, gain / 1000, phases));
    if (Buffer.compare(Buffer.from(got), want) !== 0) throw new Error(`bytes differ for ${name}`);
    // The page's table for the options: its summary and its file's name.
    if (core.swlut_set_table(1, cutOff, gain / 1000, phases) !== 0) throw new Error(`${name} refused`);
    const summary = textAt(core.swlut_text(1, 0));
    const printed = execFileSync(inspect, [name], { cwd: dir, encoding: "utf8" });
    if (summary !== printed) throw new Error(`summary differs for ${name}:\n${summary}\n${printed}`);
    if (textAt(core.swlut_text(1, 1)) !== name) throw new Error(`the page's table names another file than ${name}`);
    checked++;
  }
  if (core.swlut_file_bytes(9, 1, 64) !== -1) throw new Error("cut-off 9 accepted");
  if (core.swlut_file_bytes(60, 1, 96) !== -1) throw new Error("96 phases accepted");
  // Out of 1.0..1.4 swlut clamps the gain, and so does the page.
  execFileSync(swlut, ["-f", "50", "-g", "1.7", "-m", "1"], { cwd: dir });
  const clamped = bytesAt(core.swlut_file_bytes(50, 1.7, 128));
  if (Buffer.compare(Buffer.from(clamped), readFileSync(join(dir, "fc50G1.40_SWLUT.txt"))) !== 0) {
    throw new Error("gain 1.7 not clamped as swlut clamps it");
  }
} finally {
  rmSync(dir, { recursive: true, force: true });
}
console.log(`${checked} passed, 0 failed`);
