// The sites of a coverage file as the end-to-end tests read them: each
// site's place and its branches' counts as written ("-" for a branch that
// never ran), with the text of a site that its line does not show.
#pragma once

#include <map>
#include <set>
#include <string>
#include <tuple>

struct written_site {
  std::string true_count, false_count;
  std::string text;  // from its #text line, unescaped as cond-trace escapes it
  bool ran() const { return true_count != "-"; }
  bool operator==(const written_site& other) const {
    return true_count == other.true_count && false_count == other.false_count && text == other.text;
  }
};

using site_place = std::tuple<std::string, long, long>;  // file, line, block

std::map<site_place, written_site> sites_of(const std::string& tracefile);

std::set<site_place> places_of(const std::map<site_place, written_site>& sites);
