// The launcher's messages (say.h).
#include "trace/shared/say.h"

#include <unistd.h>

#include "base/output.h"
#include "base/report.h"

// Each message is gathered as an array of pieces on the stack, led by say_name, and handed to one
// write_pieces call for standard error.
const char* say_name = "cond-trace";

void say(const char* a, const char* b, const char* c, const char* d, const char* e, const char* f,
         const char* g, const char* h) {
  iovec pieces[] = {output_piece(say_name), output_piece(": "), output_piece(a),   output_piece(b),
                    output_piece(c),        output_piece(d),    output_piece(e),   output_piece(f),
                    output_piece(g),        output_piece(h),    output_piece("\n")};
  write_pieces(STDERR_FILENO, pieces, sizeof pieces / sizeof pieces[0]);
}

void say_no_memory() {
  // Unlike say, no line end is added here: memory_exhausted_line has to bring its own.
  iovec pieces[] = {output_piece(say_name), output_piece(": "), output_piece(memory_exhausted_line)};
  write_pieces(STDERR_FILENO, pieces, 3);
}
