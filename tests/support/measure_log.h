// The rows "-debugmeasure" writes to standard error: after a header
// "# seconds NAME ...", one line a period, the time then a number a
// measurement.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace testkit {

// The numbers of every whole line after the first "# seconds" header in
// err; lines starting with '#' and the last line while it has no end yet
// are passed over. Empty while there is no header.
inline std::vector<std::vector<double>> measure_rows(const std::string& err) {
  std::vector<std::vector<double>> rows;
  const size_t at = err.find("# seconds");
  if (at == std::string::npos) return rows;
  std::istringstream lines(err.substr(at));
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#' || lines.eof()) continue;
    std::istringstream fields(line);
    std::vector<double> v;
    for (double x; fields >> x;) v.push_back(x);
    rows.push_back(v);
  }
  return rows;
}

}  // namespace testkit
