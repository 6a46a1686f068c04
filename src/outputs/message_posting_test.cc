/*
 * Runs PostToMessageFile against a test host's disk and compares the exact text it leaves in the
 * message file, the source and the screen. Each case creates the source, posts it while it is
 * still open and closes it only afterwards, the order the function expects of its callers. No
 * events object is passed, so the warnings are not looked at.
 */
#include "outputs/message_posting.h"

#include <gtest/gtest.h>

#include "disk/disk_interface.h"
#include "support/test_host.h"

namespace {

class MessagePosting : public ::testing::Test {
 protected:
  void SetUp() override {
    RunSettings& s = host.settings;
    s.message_file_on = true;
    s.message_file_path = "MSGS.TXT";
    // The trailing blanks go into the posting as they are: three here and the one before "<" put
    // four after SYSOP.
    s.recipient_name = "SYSOP   ";
    s.system_name = "MYBBS   ";
  }

  /// A source file written but not yet flushed or closed, as the callers hand it over.
  std::unique_ptr<OutputFile> Source(const std::string& contents) {
    int result = 0;
    std::unique_ptr<OutputFile> file = host.disk->Create("SOURCE.TXT", &result);
    if (file) file->Write(contents);
    return file;
  }

  void Post(OutputFile* source) {
    PostToMessageFile(*host.disk, host.screen, host.settings, "QUILLDEX result file",
                      "SOURCE.TXT", source);
  }

  TestHost host;
};

TEST_F(MessagePosting, AppendsWithExtraLineFeedsKept) {
  host.WriteFile("MSGS.TXT", "earlier posting\r\n/EX\r\n");
  // The LF after "3" stands before the CR LF, so it belongs to the line and must survive the copy;
  // WriteLine supplies only the CR LF.
  const std::string body = "Files saved.........:    3\n\r\nArea contains 0 bytes\n\r\nend\r\n";
  std::unique_ptr<OutputFile> source = Source(body);
  ASSERT_NE(source, nullptr);
  Post(source.get());
  source->Close();
  EXPECT_EQ(host.ReadFile("MSGS.TXT"),
            "earlier posting\r\n/EX\r\n"
            "SP SYSOP    < MYBBS   \r\nQUILLDEX result file\r\n\r\n" +
                body + "/EX\r\n");
  EXPECT_EQ(host.ReadFile("SOURCE.TXT"), body);
  EXPECT_EQ(host.screen.Dump(), "");
}

TEST_F(MessagePosting, StartsOnALineOfItsOwn) {
  // A last line without its line end gets CR LF first; any line end already there, or an
  // empty file, gets nothing.
  const std::string posting =
      "SP SYSOP    < MYBBS   \r\nQUILLDEX result file\r\n\r\nend\r\n/EX\r\n";
  struct Case {
    std::string before, after;
  } cases[] = {
      {"/EX", "/EX\r\n"},
      {"/EX\r\n", "/EX\r\n"},
      {"/EX\n", "/EX\n"},
      {"/EX\r", "/EX\r"},
      {"", ""},
  };
  // Each pass writes the message file anew, so no case sees another's posting. For the empty file
  // EndsInsideALine gets no byte, and its last character stays the LF it started with.
  for (const Case& c : cases) {
    host.WriteFile("MSGS.TXT", c.before);
    std::unique_ptr<OutputFile> source = Source("end\r\n");
    ASSERT_NE(source, nullptr);
    Post(source.get());
    source->Close();
    EXPECT_EQ(host.ReadFile("MSGS.TXT"), c.after + posting) << c.before;
  }
}

TEST_F(MessagePosting, MessageFileThatCannotBeCreated) {
  host.settings.message_file_path = "C:\\NODIR\\MSGS.TXT";
  std::unique_ptr<OutputFile> source = Source("line\r\n");
  ASSERT_NE(source, nullptr);
  Post(source.get());
  source->Close();
  EXPECT_EQ(host.screen.Dump(), "Could not create or append to C:\\NODIR\\MSGS.TXT !\n");
  EXPECT_EQ(host.ReadFile("SOURCE.TXT"), "line\r\n");
  EXPECT_FALSE(host.Exists("NODIR"));
}

TEST_F(MessagePosting, MessageFileThatIsTheSourceItself) {
  // The source is read to its end before the append starts, so "one" and "two" are posted once and
  // the posting never copies its own heading.
  host.settings.message_file_path = "SOURCE.TXT";
  std::unique_ptr<OutputFile> source = Source("one\r\ntwo\r\n");
  ASSERT_NE(source, nullptr);
  Post(source.get());
  source->Close();
  EXPECT_EQ(host.ReadFile("SOURCE.TXT"),
            "one\r\ntwo\r\nSP SYSOP    < MYBBS   \r\nQUILLDEX result file\r\n\r\n"
            "one\r\ntwo\r\n/EX\r\n");
}

}  // namespace
