// The coverage's messages (say.h).
#include "trace/coverage/say.h"

#include <unistd.h>

#include "base/output.h"

// The prefix is read anew at each call of say.
const char* say_name = "cond-trace";

void say(const char* a, const char* b, const char* c, const char* d, const char* e, const char* f) {
  iovec pieces[] = {output_piece(say_name), output_piece(": "), output_piece(a),
                    output_piece(b),        output_piece(c),    output_piece(d),
                    output_piece(e),        output_piece(f),    output_piece("\n")};
  write_pieces(STDERR_FILENO, pieces, sizeof pieces / sizeof pieces[0]);
}

// The remainders come lowest digit first, so 305 is gathered as 5, 0, 3 and copied back reversed.
const char* decimal(uint64_t n, char* digits) {
  char reversed[21];
  int count = 0;
  // The test stands behind the body so that 0 still gives one digit.
  do reversed[count++] = static_cast<char>('0' + n % 10);
  while ((n /= 10) != 0);
  for (int i = 0; i < count; ++i) digits[i] = reversed[count - 1 - i];
  digits[count] = '\0';
  return digits;
}
