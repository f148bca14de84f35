// The reference's primaries: the file checks, the access classes, integer
// words and their exact order, descriptors and file times.
#include "primary_reference.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

// stat or lstat, again while interrupted; an empty name is never looked up.
bool look_up(const std::string& name, bool follow, struct stat* record) {
  if (name.empty()) return false;
  int result;
  do result = follow ? stat(name.c_str(), record) : lstat(name.c_str(), record);
  while (result != 0 && errno == EINTR);
  return result == 0;
}

// The real and effective groups are tested first, since the supplementary list need not contain
// the effective one. The first getgroups call only asks for the count that sizes the list.
bool member_of_group(gid_t gid) {
  if (gid == getgid() || gid == getegid()) return true;
  int count = getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> list(static_cast<size_t>(count));
  count = getgroups(count, list.data());
  return count > 0 && std::find(list.begin(), list.begin() + count, gid) != list.begin() + count;
}

// One class of bits decides: the owner's, else the group's for a member,
// else the others'. The superuser reads and writes everything and
// executes what has any execute bit.
bool permitted(const struct stat& record, mode_t others_bit) {
  uid_t euid = geteuid();
  if (euid == 0 && (others_bit != S_IXOTH || (record.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0))
    return true;
  // The others' bit moves left by three places per class: S_IROTH, 04, becomes 040 for the group
  // and 0400 for the owner. The first matching class is final, so an owner other than the
  // superuser cannot read a file of mode 0077, even as a member of its group.
  mode_t bit = record.st_uid == euid            ? others_bit << 6
               : member_of_group(record.st_gid) ? others_bit << 3
                                                : others_bit;
  return (record.st_mode & bit) != 0;
}

}  // namespace

// Accepts blanks, one optional sign, at least one digit, then blanks, and stores the number
// without leading zeros. " -007 " gives digits "7" and negative true, while "+" and "1 2" are
// refused. On refusal *value is left untouched, which the -t primary relies on to keep its default
// descriptor of 1.
bool reference_integer_word(std::string_view word, reference_integer* value) {
  size_t i = 0;
  while (i < word.size() && blank(word[i])) ++i;
  bool negative = false;
  if (i < word.size() && (word[i] == '+' || word[i] == '-')) {
    negative = word[i] == '-';
    ++i;
  }
  size_t first = i;
  while (i < word.size() && digit(word[i])) ++i;
  size_t end = i;
  while (i < word.size() && blank(word[i])) ++i;
  if (first == end || i != word.size()) return false;
  while (first < end && word[first] == '0') ++first;
  value->digits.assign(word.substr(first, end - first));
  // Zero has empty digits and is never negative, so "-0" and "0" compare equal.
  value->negative = negative && !value->digits.empty();
  return true;
}

reference_integer reference_length(std::string_view word) {
  reference_integer value;
  // A length of zero takes the same empty form that the integer parser gives zero.
  value.digits = word.empty() ? "" : std::to_string(word.size());
  return value;
}

// Compares without converting to a machine integer, so no length of word can overflow. Both values
// must be free of leading zeros: only then does the longer digit string mean the larger magnitude,
// and equal lengths compare as text. For -12 against -7, two digits against one give magnitude 1,
// which the sign turns into -1.
int reference_order(const reference_integer& a, const reference_integer& b) {
  if (a.negative != b.negative) return a.negative ? -1 : 1;
  int magnitude = a.digits.size() != b.digits.size() ? (a.digits.size() < b.digits.size() ? -1 : 1)
                  : a.digits < b.digits              ? -1
                  : a.digits > b.digits              ? 1
                                                     : 0;
  return a.negative ? -magnitude : magnitude;
}

bool reference_compares(std::string_view op, int order) {
  if (op == "-eq") return order == 0;
  if (op == "-ne") return order != 0;
  if (op == "-lt") return order < 0;
  if (op == "-le") return order <= 0;
  if (op == "-gt") return order > 0;
  return order >= 0;  // -ge
}

bool reference_is_unary_letter(char letter) {
  return letter != '\0' && std::string_view("abcdefgkLhprsStuwxOGnz").find(letter) != std::string_view::npos;
}

bool reference_file_check(char letter, const std::string& name) {
  struct stat record;
  // The link checks need the link's own record, since following it would report the target's type.
  // With the other letters a dangling link fails here and answers false.
  if (!look_up(name, letter != 'L' && letter != 'h', &record)) return false;
  mode_t type = record.st_mode & S_IFMT;
  switch (letter) {
    case 'a':
    case 'e': return true;
    case 'f': return type == S_IFREG || type == 0;
    case 'd': return type == S_IFDIR;
    case 'c': return type == S_IFCHR;
    case 'b': return type == S_IFBLK;
    case 'p': return type == S_IFIFO;
    case 'S': return type == S_IFSOCK;
    case 'L':
    case 'h': return type == S_IFLNK;
    case 's': return record.st_size > 0;
    case 'u': return (record.st_mode & S_ISUID) != 0;
    case 'g': return (record.st_mode & S_ISGID) != 0;
    case 'k': return (record.st_mode & S_ISVTX) != 0;
    case 'r': return permitted(record, S_IROTH);
    case 'w': return permitted(record, S_IWOTH);
    case 'x': return permitted(record, S_IXOTH);
    case 'O': return record.st_uid == geteuid();
    case 'G': return record.st_gid == getegid();
    default: return false;
  }
}

bool reference_terminal(const reference_integer& descriptor) {
  // Nine digits reach at most 999999999, which fits an int, so stoi cannot throw for range.
  if (descriptor.negative || descriptor.digits.size() > 9) return false;  // beyond any descriptor
  return isatty(std::stoi(descriptor.digits.empty() ? "0" : descriptor.digits)) == 1;
}

// The order is 1 for left newer and -1 for left older. Equal times give 0 and so satisfy neither,
// and a file that cannot be looked up makes both answers false. Nanoseconds count only when the
// seconds agree.
bool reference_times_in_order(const std::string& left, const std::string& right, int order) {
  struct stat a, b;
  if (!look_up(left, true, &a) || !look_up(right, true, &b)) return false;
  int found = a.st_mtim.tv_sec != b.st_mtim.tv_sec     ? (a.st_mtim.tv_sec < b.st_mtim.tv_sec ? -1 : 1)
              : a.st_mtim.tv_nsec != b.st_mtim.tv_nsec ? (a.st_mtim.tv_nsec < b.st_mtim.tv_nsec ? -1 : 1)
                                                       : 0;
  return found == order;
}

bool reference_same_file(const std::string& left, const std::string& right) {
  struct stat a, b;
  if (stat(left.c_str(), &a) != 0 || stat(right.c_str(), &b) != 0) return false;
  // Inode numbers are unique only within one device, so both must match; hard links to one file
  // and symbolic links to it pass.
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
