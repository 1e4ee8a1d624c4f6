// The first pass of the scaler as hardware would compute it, for a testbench to check
// swlut-preview's vectors: one output sample of a row from the SW LUT entries. Centre
// mapping in 16.16 fixed point (with the chroma siting of a subsampled axis), the phase
// and mirrored taps, round to nearest, clamp to the sample depth, replicated edges.
module first_pass #(
    parameter integer IN_W = 64,      // samples in a row of the plane
    parameter integer LUMA_IN = 64,   // the axis in luma samples (IN_W unless subsampled)
    parameter integer LUMA_OUT = 100,
    parameter integer SUB = 1,        // subsampling of the axis: 1 or 2
    parameter integer TWO_SIGMA = 0,  // twice the siting: 0 cosited, SUB - 1 centred
    parameter integer PHASES = 128,   // entries in the table: 128, or 64 (even phases)
    parameter integer DEPTH = 10
) (
    input wire [31:0] j,              // the output sample
    input wire [39:0] entry_of_phase [0:127],
    input wire [15:0] row [0:IN_W-1],
    output reg [15:0] out
);
  reg signed [63:0] num, position, i;
  reg [15:0] q;
  integer phase, t, index;
  reg mirrored;
  reg [39:0] entry;
  reg signed [31:0] w [0:3];
  reg signed [63:0] acc, rounded;
  localparam integer TOP = (1 << DEPTH) - 1;

  // A tap's weight from its sign-magnitude field.
  function automatic signed [31:0] field(input [39:0] e, input integer shift, input integer bits);
    reg [31:0] code, magnitude;
    begin
      code = (e >> shift) & ((1 << bits) - 1);
      magnitude = code & ((1 << (bits - 1)) - 1);
      field = code[bits-1] ? -$signed(magnitude) : $signed(magnitude);
    end
  endfunction

  always @* begin
    // P = floor(((2 s j + 1 + 2 sigma) in - (1 + 2 sigma) out) 65536 / (2 s out)).
    num = ((2 * SUB * $signed({32'd0, j}) + 1 + TWO_SIGMA) * LUMA_IN - (1 + TWO_SIGMA) * LUMA_OUT)
          * 65536;
    position = num / (2 * SUB * LUMA_OUT);
    if (num < 0 && position * (2 * SUB * LUMA_OUT) != num) position = position - 1;
    i = position >>> 16;
    q = position[15:8];
    mirrored = q > 128;
    phase = mirrored ? 256 - q : (q > 127 ? 127 : q);
    if (PHASES == 64) phase = phase & ~1;
    entry = entry_of_phase[PHASES == 64 ? phase / 2 : phase];
    w[0] = field(entry, 31, 9);
    w[1] = field(entry, 20, 11);
    w[2] = field(entry, 9, 11);
    w[3] = field(entry, 0, 9);
    acc = 0;
    for (t = 0; t < 4; t = t + 1) begin
      index = mirrored ? i - 1 + t : i + 2 - t;
      if (index < 0) index = 0;
      if (index > IN_W - 1) index = IN_W - 1;
      acc = acc + w[t] * $signed({48'd0, row[index]});
    end
    rounded = (acc + 128) >>> 8;
    out = rounded < 0 ? 16'd0 : rounded > TOP ? TOP[15:0] : rounded[15:0];
  end
endmodule
