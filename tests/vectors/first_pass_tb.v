// Reads a table, an input plane and the plane between the passes written by
// swlut-preview --vectors, runs every row of the input through first_pass and counts
// the samples that differ from the vectors'.
module first_pass_tb;
  parameter integer IN_W = 64, ROWS = 48, OUT_W = 100, LUMA_IN = 64, LUMA_OUT = 100;
  parameter integer SUB = 1, TWO_SIGMA = 0, PHASES = 128, DEPTH = 10;
  parameter TABLE = "table_h.memh", INPUT = "y_in.memh", MID = "y_mid.memh";

  reg [39:0] entries [0:127];
  reg [15:0] in_plane [0:IN_W*ROWS-1];
  reg [15:0] mid_plane [0:OUT_W*ROWS-1];
  reg [15:0] row [0:IN_W-1];
  reg [31:0] j;
  wire [15:0] out;
  integer y, x, errors, checked;

  first_pass #(.IN_W(IN_W), .LUMA_IN(LUMA_IN), .LUMA_OUT(LUMA_OUT), .SUB(SUB),
               .TWO_SIGMA(TWO_SIGMA), .PHASES(PHASES), .DEPTH(DEPTH))
      dut (.j(j), .entry_of_phase(entries), .row(row), .out(out));

  initial begin
    $readmemh(TABLE, entries);
    $readmemh(INPUT, in_plane);
    $readmemh(MID, mid_plane);
    errors = 0;
    checked = 0;
    for (y = 0; y < ROWS; y = y + 1) begin
      for (x = 0; x < IN_W; x = x + 1) row[x] = in_plane[y * IN_W + x];
      for (x = 0; x < OUT_W; x = x + 1) begin
        j = x;
        #1;
        checked = checked + 1;
        if (out !== mid_plane[y * OUT_W + x]) begin
          if (errors < 5) $display("row %0d sample %0d: %0d, vectors %0d", y, x, out,
                                   mid_plane[y * OUT_W + x]);
          errors = errors + 1;
        end
      end
    end
    $display("CHECKED %0d MISMATCHES %0d", checked, errors);
    $finish;
  end
endmodule
