// The sites of a coverage file (tracefile_sites.h).
#include "tracefile_sites.h"

#include <sstream>

namespace {

// A backslash at the very end stays as it is, and an escaped character with no case of its own
// stands for itself, so two backslashes give one.
std::string unescaped(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char e = text[++i];
    // Needs both hex digits present: \x41 becomes A, while a cut-off \x4 falls through and gives
    // x4.
    if (e == 'x' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
    }
  }
  return out;
}

}  // namespace

std::map<site_place, written_site> sites_of(const std::string& tracefile) {
  std::map<site_place, written_site> sites;
  std::istringstream in(tracefile);
  std::string file;
  for (std::string line; std::getline(in, line);) {
    // Holds for the records that follow, until the next SF line.
    if (line.rfind("SF:", 0) == 0) file = line.substr(3);
    const bool branch = line.rfind("BRDA:", 0) == 0;
    if (!branch && line.rfind("#text:", 0) != 0) continue;
    std::istringstream fields(line.substr(branch ? 5 : 6));
    std::string l, b, rest;
    std::getline(fields, l, ',');
    std::getline(fields, b, ',');
    // Read without a delimiter, so commas in a site's text survive.
    std::getline(fields, rest);
    // Creates the site or finds it again, so its two branches and its text meet in one entry, in
    // whatever order they come.
    written_site& s = sites[{file, std::stol(l), std::stol(b)}];
    if (!branch) {
      s.text = unescaped(rest);
      continue;
    }
    // For BRDA:12,0,1,7 rest is "1,7": branch 1, so false_count becomes "7".
    const std::string number = rest.substr(0, rest.find(','));
    (number == "0" ? s.true_count : s.false_count) = rest.substr(rest.find(',') + 1);
  }
  return sites;
}

std::set<site_place> places_of(const std::map<site_place, written_site>& sites) {
  std::set<site_place> places;
  for (const auto& [p, s] : sites) places.insert(p);
  return places;
}
