// The engine's vowel model in 32-bit float arithmetic: the pedal position
// morphs the heel, mid and toe articulations, and each articulation gives
// three formant frequencies. Every step rounds to float as the engine does,
// so the chart shows the frequencies the filters actually get.
var MurmelVowel = (function () {
  "use strict";
  var f32 = Math.fround;
  var scratch = new DataView(new ArrayBuffer(4));

  // log2 of each formant's low end, and log2(high / low).
  var F1_BASE = f32(7.7813597), F1_SPAN = f32(2.0324216);  // 220 .. 900 Hz
  var F2_BASE = f32(9.3442955), F2_SPAN = f32(1.8845228);  // 650 .. 2400 Hz
  var F3_BASE = f32(10.965784), F3_SPAN = f32(0.6322682);  // 2000 .. 3100 Hz
  // Bilinear scale in (1 - sex, 1 - age): 1.0, 1.18, 1.35, 1.45 at the corners.
  var SCALE_SEX = f32(0.17999995), SCALE_BOTH = f32(0.10000002), SCALE_AGE = f32(0.35000002);
  // Q = centre / bandwidth, bandwidths 80, 100 and 120 Hz.
  var Q_FACTORS = [f32(0.0125), f32(0.01), f32(0.008333334)];
  var EXP2_C1 = f32(0.6931472), EXP2_C2 = f32(0.22741129), EXP2_C3 = f32(0.07944154);

  // 2^x from the exponent bits and a cubic for the fraction.
  function fastExp2(x) {
    x = f32(x);
    if (x < -126) return 0;
    if (!(x < 128)) return x === x ? Infinity : x;
    var n = Math.trunc(x);
    if (x < 0 || Object.is(x, -0)) n -= 1;  // the sign bit is set
    var f = f32(x - n);
    scratch.setUint32(0, ((n + 127) << 23) >>> 0);
    var p = scratch.getFloat32(0);
    var poly = f32(EXP2_C1 + f32(f * f32(EXP2_C2 + f32(f * EXP2_C3))));
    return f32(p + f32(f32(f * p) * poly));
  }

  function lerp(a, b, w) {
    return f32(a + f32(w * f32(b - a)));
  }

  // Vowels are [jaw, tongue, color, sex, age], each 0..1.
  function morph(heel, mid, toe, midOn, pos) {
    pos = f32(pos);
    var from = heel, to = toe, w = pos;
    if (midOn) {
      var u = f32(2 * pos);
      if (u >= 1) { from = mid; w = f32(u - 1); } else { to = mid; w = u; }
    }
    var v = [];
    for (var k = 0; k < 5; k++) v.push(lerp(from[k], to[k], w));
    return v;
  }

  function scaleOf(v) {
    var m = f32(1 - v[3]);
    var a = f32(1 - v[4]);
    var sexPart = f32(SCALE_SEX * m);
    var ageTerm = f32(f32(f32(SCALE_BOTH * m) + SCALE_AGE) - sexPart);
    return f32(f32(1 + sexPart) + f32(a * ageTerm));
  }

  // Centre frequencies (Hz) and Q values of the three formant filters.
  function formantsOf(v) {
    var scale = scaleOf(v);
    var cutoff = [
      f32(fastExp2(f32(f32(v[0] * F1_SPAN) + F1_BASE)) * scale),
      f32(fastExp2(f32(f32(v[1] * F2_SPAN) + F2_BASE)) * scale),
      f32(fastExp2(f32(f32(v[2] * F3_SPAN) + F3_BASE)) * scale)
    ];
    var q = cutoff.map(function (c, k) { return f32(c * Q_FACTORS[k]); });
    return { cutoff: cutoff, q: q };
  }

  function formants(heel, mid, toe, midOn, pos) {
    return formantsOf(morph(heel, mid, toe, midOn, pos));
  }

  // The articulation value (0..1) that puts formant 1 or 2 at hz for a
  // vowel whose sex and age give the scale: the inverse of formantsOf.
  function articulationFor(formant, hz, scale) {
    var base = formant === 0 ? F1_BASE : F2_BASE;
    var span = formant === 0 ? F1_SPAN : F2_SPAN;
    var value = (Math.log2(hz / scale) - base) / span;
    return Math.min(1, Math.max(0, value));
  }

  return {
    morph: morph,
    scaleOf: scaleOf,
    formantsOf: formantsOf,
    formants: formants,
    articulationFor: articulationFor
  };
})();
