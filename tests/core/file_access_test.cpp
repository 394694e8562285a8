// Named files: what cannot be read is refused at once (a FIFO with no
// writer, a device, a directory, a file too big), lines and whole reads stay
// bounded, and a replacement either completes or leaves the old file byte
// for byte, with no temporary left behind.
#include "core/file_access.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Names in the directory other than the ones given.
std::vector<std::string> others(const testkit::temp_dir& dir, std::vector<std::string> known) {
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    bool listed = false;
    for (const auto& k : known) listed = listed || k == name;
    if (!listed) found.push_back(name);
  }
  return found;
}

TEST(file_access, only_regular_files_of_a_bounded_size_are_opened) {
  testkit::temp_dir dir;
  ASSERT_TRUE(dir.write("plain", "0123456789"));
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", dir.file("zero"));
  fs::create_symlink(dir.file("fifo"), dir.file("to-fifo"));
  fs::create_symlink(dir.file("plain"), dir.file("to-plain"));
  fs::create_directory(dir.file("directory"));
  struct row {
    std::string name;
    long long size_max;
    int error;  // 0: opened
  } rows[] = {
      {"plain", 10, 0},
      {"to-plain", 10, 0},
      {"plain", 9, EFBIG},
      {"fifo", 1 << 20, not_regular_file_errno},
      {"to-fifo", 1 << 20, not_regular_file_errno},
      {"zero", 1 << 20, not_regular_file_errno},
      {"directory", 1 << 20, EISDIR},
      {"missing", 1 << 20, ENOENT},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    errno = 0;
    std::FILE* f = fopen_regular_file(dir.file(r.name).c_str(), r.size_max);
    if (r.error == 0) {
      ASSERT_NE(f, nullptr);
      char text[16] = "";
      EXPECT_EQ(std::fread(text, 1, sizeof text, f), 10u);  // blocking reads as usual
      std::fclose(f);
    } else {
      EXPECT_EQ(f, nullptr);
      EXPECT_EQ(errno, r.error);
    }
  }
  EXPECT_STREQ(named_file_error_text(not_regular_file_errno), "not a regular file:");
  EXPECT_STREQ(named_file_error_text(ENOENT), std::strerror(ENOENT));
}

TEST(file_access, lines_are_cut_and_the_read_ends_at_its_budget) {
  testkit::temp_dir dir;
  const std::string text = "one\n\ntwo\r\n" + std::string(20, 'x') + "\n" + std::string("n\0l", 3) + "\nlast";
  ASSERT_TRUE(dir.write("lines", text));
  struct seen {
    std::string text;
    bool cut;
  };
  auto read_all = [&](long long budget, bool* over) {
    std::FILE* f = fopen_regular_file(dir.file("lines").c_str(), 1 << 20);
    line_reader r{f, budget};
    std::vector<seen> lines;
    char buffer[8];
    text_line line;
    while (read_text_line(r, buffer, sizeof buffer, line)) lines.push_back({std::string(buffer, line.length), line.cut});
    *over = r.over_budget;
    std::fclose(f);
    return lines;
  };
  bool over = false;
  auto lines = read_all(1 << 20, &over);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0].text, "one");
  EXPECT_EQ(lines[1].text, "");
  EXPECT_EQ(lines[2].text, "two\r");
  EXPECT_EQ(lines[3].text, "xxxxxxx");  // 7 bytes and the terminating NUL
  EXPECT_TRUE(lines[3].cut);
  EXPECT_EQ(lines[4].text, std::string("n\0l", 3));
  EXPECT_EQ(lines[5].text, "last");
  EXPECT_FALSE(over);
  // A budget that ends exactly with the stream is no overrun; one byte less
  // drops the line it cuts.
  lines = read_all(static_cast<long long>(text.size()), &over);
  EXPECT_EQ(lines.size(), 6u);
  EXPECT_FALSE(over);
  lines = read_all(static_cast<long long>(text.size()) - 1, &over);
  EXPECT_EQ(lines.size(), 5u);
  EXPECT_TRUE(over);
  lines = read_all(6, &over);
  ASSERT_EQ(lines.size(), 2u);  // "one", ""
  EXPECT_TRUE(over);
}

TEST(file_access, a_replacement_completes_or_leaves_the_old_file) {
  testkit::temp_dir dir;
  const std::string old_text(5000, 'o');
  ASSERT_TRUE(dir.write("target", old_text));
  ASSERT_EQ(chmod(dir.file("target").c_str(), 0640), 0);
  fs::create_symlink("target", dir.file("link"));
  const std::string new_text(3000, 'n');
  // Through the link: the target is replaced, the link stays a link, the
  // permissions stay.
  {
    file_replacement r;
    ASSERT_TRUE(begin_replacement(dir.file("link").c_str(), r));
    EXPECT_EQ(r.target, dir.file("target"));
    ASSERT_EQ(write(r.fd, new_text.data(), new_text.size()), static_cast<ssize_t>(new_text.size()));
    ASSERT_TRUE(commit_replacement(r));
  }
  EXPECT_TRUE(fs::is_symlink(dir.file("link")));
  EXPECT_EQ(dir.read("target"), new_text);
  struct stat st {};
  ASSERT_EQ(stat(dir.file("target").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // A write that fails (the file-size limit, as a full disk): the old file
  // stays byte for byte and the temporary goes.
  struct rlimit old_limit {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  struct rlimit small = old_limit;
  small.rlim_cur = 1000;
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  ssize_t wrote = 0;
  {
    file_replacement r;
    const bool begun = begin_replacement(dir.file("target").c_str(), r);
    if (begun) wrote = write(r.fd, old_text.data(), old_text.size());
    if (begun && wrote == static_cast<ssize_t>(old_text.size())) commit_replacement(r);
  }  // dropped unfinished
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  EXPECT_EQ(wrote, 1000);
  EXPECT_EQ(dir.read("target"), new_text);
  EXPECT_EQ(others(dir, {"target", "link"}), std::vector<std::string>{});
  // What is not a regular file is not replaced, and nothing is created.
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);
  fs::create_directory(dir.file("directory"));
  for (const auto& [name, error] : std::vector<std::pair<std::string, int>>{
           {"fifo", not_regular_file_errno}, {"directory", EISDIR}, {"missing/x", ENOENT}}) {
    SCOPED_TRACE(name);
    file_replacement r;
    EXPECT_FALSE(begin_replacement(dir.file(name).c_str(), r));
    EXPECT_EQ(errno, error);
  }
  EXPECT_EQ(others(dir, {"target", "link", "fifo", "directory"}), std::vector<std::string>{});
  // An abandoned replacement of a new name leaves nothing.
  {
    file_replacement r;
    ASSERT_TRUE(begin_replacement(dir.file("new").c_str(), r));
    ASSERT_EQ(write(r.fd, "x", 1), 1);
    abandon_replacement(r);
  }
  EXPECT_FALSE(dir.exists("new"));
  EXPECT_EQ(others(dir, {"target", "link", "fifo", "directory"}), std::vector<std::string>{});
}

}  // namespace
