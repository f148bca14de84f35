// A word written for the shell: as it is when the shell would read it back
// as that one word unchanged, otherwise quoted, so that an empty word and a
// missing one look different. Single quotes when every byte prints, else
// bash's $'...' with escapes. A word longer than the text's limit
// (text_shorten_words) shows its first bytes so and then its length.
#pragma once

void put_shell_word(const char* word);

// The same, never shortened: a name that says where, such as a file's.
void put_whole_shell_word(const char* word);
