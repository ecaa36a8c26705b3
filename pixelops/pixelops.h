// Row operations over XRGB32 pixels for effects: a copy, a per-channel
// multiply and four alpha blends.  Each works on count pixels of a
// destination row and a source row (any alignment), treating the four bytes
// of a pixel as four independent 8-bit channels, the top byte included; for
// the blends the source's top byte is its opacity, 0 transparent to 255
// opaque.  The source row is never written.
//
// Overlap: the destination may be the source row itself, or may start below
// it (at a lower address, as for a forward copy); every source pixel is read
// before anything is written over it, so the result is that of two separate
// rows.  A destination that starts above the source and overlaps it reads
// pixels it has already written: its result is unspecified, though nothing
// outside the destination row is ever written.
#pragma once

#include <cstdint>

// Destination = source, and the destination is not read.  The MMX kernel
// writes its pairs with streaming stores past the caches; the SSE2 and
// AVX2 kernels with ordinary stores, which measured faster for rows that
// are read again from the caches.
void pix_copy(uint32_t* destination, const uint32_t* source, uint32_t count);
// Each channel becomes (s x d) >> 8: 255 with 255 gives 254.
void pix_multiply(uint32_t* destination, const uint32_t* source, uint32_t count);
// Each channel moves toward the source by the source's opacity a:
// d + ((((s - d) >> 1) x a) >> 7), clamped to 0..255, with both shifts
// rounding toward minus infinity.  Opacity 255 gives nearly the source
// (255 over 0 gives 253); opacity 0 leaves the destination as it was.
void pix_blend(uint32_t* destination, const uint32_t* source, uint32_t count);
// pix_blend with each opacity scaled first to ((a x f) mod 65536) >> 8, f
// the low 16 bits of factor: 256 keeps it, 128 halves it, 0 makes the source
// transparent; products of 65536 or more wrap.
void pix_blend_fade(uint32_t* destination, const uint32_t* source, uint32_t count, uint32_t factor);
// Per pair of pixels: both opacities 0 leave the destination pair unwritten,
// both 255 write the source pair as it is, anything else blends both as
// pix_blend does.  The odd last pixel is always blended.
void pix_overlay(uint32_t* destination, const uint32_t* source, uint32_t count);
// pix_blend of the source reduced byte by byte by the subtrahend (byte 0
// from blue up to byte 3 from the top byte, floored at 0), the reduced top
// byte being the opacity.
void pix_blend_sub(uint32_t* destination, const uint32_t* source, uint32_t count,
                   uint32_t subtrahend);
