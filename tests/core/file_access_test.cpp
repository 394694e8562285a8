// Named files: what cannot be read is refused at once (a FIFO with no
// writer, a device, a directory, a file too big), lines and whole reads stay
// bounded, and a replacement either completes or leaves the old file byte
// for byte, with no temporary left behind.
#include "core/file_access.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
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

// The clean-up after a save takes only names with the program's marker: a
// user's files that merely look like temporaries stay byte for byte, those
// of killed saves into the directory go whatever their target, and one that
// a running save holds stays.
TEST(file_access, a_save_removes_only_the_programs_own_leftovers) {
  testkit::temp_dir dir;
  const std::vector<std::string> users = {
      "kestrova_rc.backup", "kestrova_rc.before", "kestrova_rc.2026v1", ".kestrova_rc.backup",
      ".x.wav.AbC123",      "x.wav.kestrova-tmp-Ab3dE9", ".x.wav.kestrova-tmp-Ab3dE",
      ".x.wav.kestrova-tmp-Ab3dE!", ".kestrova-tmp-Ab3dE9x"};
  for (const auto& name : users) ASSERT_TRUE(dir.write(name, "mine: " + name));
  const std::vector<std::string> leftovers = {".x.wav.kestrova-tmp-Ab3dE9", ".other.wav.kestrova-tmp-000000",
                                              ".kestrova_rc.kestrova-tmp-zZ9yY8"};
  for (const auto& name : leftovers) ASSERT_TRUE(dir.write(name, std::string(4096, 'p')));
  // One held by a save running beside this one, and a directory of that form.
  ASSERT_TRUE(dir.write(".y.wav.kestrova-tmp-held00", "held"));
  const int held = open(dir.file(".y.wav.kestrova-tmp-held00").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  fs::create_directory(dir.file(".z.wav.kestrova-tmp-dir000"));
  {
    file_replacement r;
    ASSERT_TRUE(begin_replacement(dir.file("x.wav").c_str(), r));
    const std::string name = fs::path(r.temp).filename().string();
    EXPECT_TRUE(is_replacement_temporary(name)) << name;
    EXPECT_EQ(name.rfind(".x.wav.kestrova-tmp-", 0), 0u) << name;
    ASSERT_EQ(write(r.fd, "new", 3), 3);
    ASSERT_TRUE(commit_replacement(r));
  }
  close(held);
  EXPECT_EQ(dir.read("x.wav"), "new");
  for (const auto& name : users) EXPECT_EQ(dir.read(name), "mine: " + name) << name;
  for (const auto& name : leftovers) EXPECT_FALSE(dir.exists(name)) << name;
  EXPECT_TRUE(dir.exists(".y.wav.kestrova-tmp-held00"));
  EXPECT_TRUE(fs::is_directory(dir.file(".z.wav.kestrova-tmp-dir000")));
}

// A partial file is kept only under a name no file has: over an existing
// file it is dropped, the old one stays and no temporary is left.
TEST(file_access, a_replacement_as_new_never_takes_an_existing_name) {
  testkit::temp_dir dir;
  ASSERT_TRUE(dir.write("keep.wav", "old"));
  struct case_row {
    std::string name;
    bool taken;
  };
  for (const case_row& c : std::vector<case_row>{{"keep.wav", true}, {"fresh.wav", false}}) {
    SCOPED_TRACE(c.name);
    file_replacement r;
    ASSERT_TRUE(begin_replacement(dir.file(c.name).c_str(), r));
    ASSERT_EQ(write(r.fd, "partial", 7), 7);
    const bool done = commit_replacement_as_new(r);
    EXPECT_EQ(done, !c.taken);
    if (c.taken) {
      EXPECT_EQ(errno, EEXIST);
    }
    EXPECT_EQ(dir.read(c.name), c.taken ? "old" : "partial");
  }
  EXPECT_EQ(others(dir, {"keep.wav", "fresh.wav"}), std::vector<std::string>{});
}

// A file the user may write in a directory the user may not: no temporary
// can be made beside it, which is what the message says; the file stays.
// Run in a child as an ordinary user (root writes every directory).
TEST(file_access, no_temporary_beside_a_writable_file_is_said_as_such) {
  testkit::temp_dir dir;
  ASSERT_TRUE(dir.write("locked/file.wav", "old"));
  const std::string locked = dir.file("locked");
  const uid_t user = getuid() == 0 ? 65534 : getuid();
  ASSERT_EQ(chown(dir.file("locked/file.wav").c_str(), user, static_cast<gid_t>(-1)), 0);
  ASSERT_EQ(chmod(dir.file("locked/file.wav").c_str(), 0666), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(locked.c_str(), 0555), 0);
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(p[0]);
    if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    file_replacement r;
    const bool begun = begin_replacement((locked + "/file.wav").c_str(), r);
    const std::string text = begun ? "begun" : replacement_error_text(r, (locked + "/file.wav").c_str(), errno);
    if (write(p[1], text.data(), text.size()) < 0) _exit(3);
    _exit(0);
  }
  close(p[1]);
  std::string text;
  char buf[512];
  for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  close(p[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  chmod(locked.c_str(), 0755);
  EXPECT_EQ(text, "cannot make a temporary file in " + locked + ": " + std::strerror(EACCES) + "; " + locked +
                      "/file.wav is unchanged");
  EXPECT_EQ(dir.read("locked/file.wav"), "old");
  // Where the file itself cannot be read or is missing, the plain error.
  file_replacement r;
  EXPECT_FALSE(begin_replacement(dir.file("missing/x").c_str(), r));
  EXPECT_EQ(replacement_error_text(r, dir.file("missing/x").c_str(), ENOENT), std::string(std::strerror(ENOENT)));
}

}  // namespace
