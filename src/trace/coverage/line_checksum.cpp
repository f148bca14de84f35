// A line's checksum (line_checksum.h): MD5 (RFC 1321) over the bytes, its
// 16 bytes of digest in base64 (RFC 4648) without the "==" of padding.
#include "trace/coverage/line_checksum.h"

#include <stdint.h>
#include <string.h>

namespace {

struct md5 {
  uint32_t state[4];
  uint64_t length;  // bytes taken so far
  unsigned char block[64];
};

// The shift of each round's step and the sines' constants, RFC 1321, 3.4.
const int shifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
const uint32_t sines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

uint32_t rotate(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// One 64-byte block into the state: four rounds of sixteen steps, each
// with its function of b, c, d and its order of the block's words.
void take_block(md5* m, const unsigned char* p) {
  uint32_t words[16];
  for (size_t i = 0; i < 16; ++i) {
    const unsigned char* w = p + 4 * i;
    words[i] = static_cast<uint32_t>(w[0]) | static_cast<uint32_t>(w[1]) << 8 |
               static_cast<uint32_t>(w[2]) << 16 | static_cast<uint32_t>(w[3]) << 24;
  }
  uint32_t a = m->state[0], b = m->state[1], c = m->state[2], d = m->state[3];
  for (int i = 0; i < 64; ++i) {
    const int round = i / 16;
    uint32_t f = 0;
    int k = 0;
    if (round == 0) {
      f = (b & c) | (~b & d);
      k = i;
    } else if (round == 1) {
      f = (d & b) | (~d & c);
      k = (5 * i + 1) % 16;
    } else if (round == 2) {
      f = b ^ c ^ d;
      k = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      k = (7 * i) % 16;
    }
    const uint32_t rotated = rotate(a + f + sines[i] + words[k], shifts[round][i % 4]);
    a = d;
    d = c;
    c = b;
    b += rotated;
  }
  m->state[0] += a;
  m->state[1] += b;
  m->state[2] += c;
  m->state[3] += d;
}

void take_bytes(md5* m, const unsigned char* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    m->block[m->length++ % 64] = p[i];
    if (m->length % 64 == 0) take_block(m, m->block);
  }
}

// The digest: a 1 bit, zeros up to 56 bytes of the last block, and the
// length in bits, little-endian.
void digest(md5* m, unsigned char (&out)[16]) {
  const uint64_t bits = m->length * 8;
  const unsigned char one = 0x80;
  const unsigned char zero = 0;
  take_bytes(m, &one, 1);
  while (m->length % 64 != 56) take_bytes(m, &zero, 1);
  unsigned char length[8];
  for (int i = 0; i < 8; ++i) length[i] = static_cast<unsigned char>(bits >> (8 * i));
  take_bytes(m, length, 8);
  for (int i = 0; i < 16; ++i) out[i] = static_cast<unsigned char>(m->state[i / 4] >> (8 * (i % 4)));
}

}  // namespace

void line_checksum(const char* line, size_t n, char (&room)[line_checksum_room]) {
  if (n > 0 && line[n - 1] == '\r') --n;
  md5 m = {{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476}, 0, {}};
  take_bytes(&m, reinterpret_cast<const unsigned char*>(line), n);
  unsigned char d[16];
  digest(&m, d);
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  size_t at = 0;
  for (int i = 0; i < 16; i += 3) {
    const uint32_t group = static_cast<uint32_t>(d[i]) << 16 |
                           (i + 1 < 16 ? static_cast<uint32_t>(d[i + 1]) << 8 : 0) |
                           (i + 2 < 16 ? static_cast<uint32_t>(d[i + 2]) : 0);
    const int shown = i + 2 < 16 ? 4 : 2;  // the last group of one byte: two characters
    for (int k = 0; k < shown; ++k) room[at++] = alphabet[(group >> (18 - 6 * k)) & 63];
  }
  room[at] = '\0';
}
