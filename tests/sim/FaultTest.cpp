// Injected faults: each spoils the replies it is aimed at so that the PC's
// check rejects them (or, for the line faults, so that the PC never reads
// them), and hits exactly the commands its trigger names.
#include "sim/Fault.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ReplyCheck.h"
#include "sim/FaultPlan.h"
#include "sim/SimulatedReader.h"
#include "tests/support/ResultAssertions.h"

namespace sim {
namespace {

// The reply as the PC reads it: the line cut before its first CR.
std::string AsRead(const std::string& bytes) { return bytes.substr(0, bytes.find('\r')); }

bool Valid(const std::string& command, const std::string& bytes) {
  return ReplyIsValid(DynString((command + "\r\n").c_str()), DynString(AsRead(bytes).c_str()));
}

// A reader whose replies have hex letters in their checksums, so a
// lower-case checksum shows.
SimulatedReader MakeReader() {
  ReaderSettings settings;
  settings.id = 300;
  settings.clock = {1995, 12, 31, 11, 59, 0};  // 5F 0C 1F 0B 3B: sum D0
  SimulatedReader reader(settings);
  reader.Model().SetRecordCount(0x012B);
  reader.Model().SetMapByte(13, 0x40);
  reader.Model().Store(0x0D00, std::vector<std::uint8_t>{0x85, 0x00, 0x41, 0x42, 0x81, 0x10, 0x4B});
  reader.Model().Store(0x0850, std::vector<std::uint8_t>{0x0A, 0x00, 0x00});
  return reader;
}

// The reply to `command` from an unlocked reader with `spec` aimed at it.
std::optional<Delivery> Answer(const std::string& spec, const std::string& command) {
  SimulatedReader reader = MakeReader();
  reader.ReceiveLine("I 0000012C", 0);
  if (!spec.empty()) {
    const auto fault = Fault::Parse(spec);
    EXPECT_TRUE(fault) << fault.Error();
    if (fault) reader.Faults().Add(*fault);
  }
  return reader.ReceiveLine(command, 0);
}

const std::string kMapReset = "W 0800.42:40" + std::string(126, '0') + "0000";

// The commands the PC sends in a Download or an Initialize.
const std::vector<std::string> kSessionCommands = {
    "I 0000012C", "R 0840.02",         "R 0845.05",    "R 0800.42",    "R 0D00.07",
    "R 0850.02",  "Z",                 kMapReset,      "W 0850.03:000000", "W 080B.02:8080",
    "W 0BF8.01:83", "W 0845.05:5F060F0D2D", "W 084C.04:0000012C", "G",
};

bool IsRead(const std::string& c) { return c[0] == 'R'; }
bool IsWrite(const std::string& c) { return c[0] == 'W'; }

TEST(FaultTest, RepliesWithoutFaultsPassTheCheck) {
  for (const std::string& command : kSessionCommands) {
    const auto d = Answer("", command);
    ASSERT_TRUE(d) << command;
    EXPECT_TRUE(Valid(command, d->bytes)) << command << " -> " << d->bytes;
    EXPECT_EQ(d->bytes.substr(d->bytes.size() - 2), "\r\n");
    EXPECT_EQ(d->delay, 0);
  }
}

TEST(FaultTest, SpoiledRepliesFailTheCheck) {
  struct Case {
    const char* fault;
    bool (*aimsAt)(const std::string&);
  } const cases[] = {
      {"garbage", [](const std::string&) { return true; }},
      {"badsum", [](const std::string& c) { return IsRead(c) || IsWrite(c); }},
      // Lower-case digits fail only in an R checksum; a W sum is read as a number.
      {"lowercase", IsRead},
      // One character lost from the middle breaks the R layout or its sum
      // and empties a "*"; the W check reads only what follows the colon.
      {"drop=1", [](const std::string& c) { return !IsWrite(c); }},
  };
  for (const Case& c : cases) {
    for (const std::string& command : kSessionCommands) {
      if (!c.aimsAt(command)) continue;
      const auto d = Answer(c.fault, command);
      ASSERT_TRUE(d) << c.fault << " " << command;
      EXPECT_FALSE(Valid(command, d->bytes)) << c.fault << ": " << command << " -> " << d->bytes;
    }
  }
}

TEST(FaultTest, LineFaultsChangeWhatReachesThePc) {
  const std::string command = "R 0845.05";
  const std::string reply = "R 0845.05:5F0C1F0B3B D0";

  EXPECT_FALSE(Answer("silent", command));

  auto d = Answer("nolf", command);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->bytes, reply + "\r") << "the PC waits for a line feed that never comes";

  d = Answer("trailing", command);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->bytes, reply + "\rXYZ\n");
  EXPECT_TRUE(Valid(command, d->bytes)) << "text after the CR plays no part";
  d = Answer("trailing= OK", command);
  EXPECT_EQ(d->bytes, reply + "\r OK\n");

  d = Answer("late=750", command);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->delay, 750 * platform::kMillisecond);
  EXPECT_EQ(d->bytes, reply + "\r\n");

  d = Answer("errors=0x0008", command);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->errorBits, 0x0008);
  EXPECT_EQ(d->bytes, reply + "\r\n");

  d = Answer("hangup", command);
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->hangUp);
  EXPECT_EQ(d->bytes, "");
}

TEST(FaultTest, FaultsCombine) {
  SimulatedReader reader = MakeReader();
  reader.Faults().Add(*Fault::Parse("late=100,on=G"));
  reader.Faults().Add(*Fault::Parse("errors=2,on=G"));
  reader.Faults().Add(*Fault::Parse("nolf,on=G"));
  reader.ReceiveLine("I 00000000", 0);
  const auto d = reader.ReceiveLine("G", 0);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->bytes, "*\r");
  EXPECT_EQ(d->delay, 100 * platform::kMillisecond);
  EXPECT_EQ(d->errorBits, 2);
}

// The echo faults: a reply that comes twice, and a reply to the command
// before in place of this command's own.
TEST(FaultTest, RepliesThatAnswerAnEarlierCommand) {
  const std::string count = "R 0840.02:012B 2C\r\n";
  const std::string clock = "R 0845.05:5F0C1F0B3B D0\r\n";
  struct Case {
    const char* spec;
    std::vector<std::string> bytes;  // for "R 0840.02", "R 0845.05", "R 0850.02"
    platform::Micros repeatAfter;  // of the first reply
  } const cases[] = {
      {"repeat=2000,on=count-read", {count, clock, "R 0850.02:0A00 0A\r\n"}, 2000 * platform::kMillisecond},
      // The copy leaves ahead of the next reply, whatever that command is.
      {"repeat=next,on=count-read", {count, count + clock, "R 0850.02:0A00 0A\r\n"}, 0},
      {"previous,on=clock-read", {count, count, "R 0850.02:0A00 0A\r\n"}, 0},
      // The reader's own reply is what the next command's "previous" gets,
      // not the one it sent.
      {"previous,on=R,times=2", {"*\r\n", count, "R 0850.02:0A00 0A\r\n"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    SimulatedReader reader = MakeReader();
    const auto fault = Fault::Parse(c.spec);
    ASSERT_TRUE(fault) << fault.Error();
    reader.ReceiveLine("I 0000012C", 0);
    reader.Faults().Add(*fault);
    std::vector<std::string> sent;
    platform::Micros repeatAfter = -1;
    for (const char* command : {"R 0840.02", "R 0845.05", "R 0850.02"}) {
      const auto d = reader.ReceiveLine(command, 0);
      sent.push_back(d ? d->bytes : "");
      if (repeatAfter < 0) repeatAfter = d ? d->repeatAfter : 0;
    }
    EXPECT_EQ(sent, c.bytes);
    EXPECT_EQ(repeatAfter, c.repeatAfter);
  }
  // Before any reply there is no previous one: silence.
  SimulatedReader fresh = MakeReader();
  fresh.Faults().Add(*Fault::Parse("previous"));
  EXPECT_FALSE(fresh.ReceiveLine("I 0000012C", 0));
  EXPECT_FALSE(fresh.Model().IsLocked()) << "the command itself is carried out";
}

TEST(FaultTest, ChecksumFaultOnNoiseLeavesTheNoise) {
  for (const char* command : {"R 0845.05", "W 0845.05:5F060F0D2D"}) {
    SimulatedReader reader = MakeReader();
    reader.ReceiveLine("I 00000000", 0);
    reader.Faults().Add(*Fault::Parse("garbage"));
    reader.Faults().Add(*Fault::Parse("badsum"));
    reader.Faults().Add(*Fault::Parse("lowercase"));
    reader.Faults().Add(*Fault::Parse("drop=100"));
    const auto spoiled = reader.ReceiveLine(command, 0);
    ASSERT_TRUE(spoiled) << command;
    EXPECT_EQ(spoiled->bytes, "\r\n") << command;
  }
}

TEST(FaultTest, GarbageSpeaksEvenWhereTheReaderWouldNot) {
  // A locked reader says nothing; noise on the line still arrives.
  SimulatedReader reader = MakeReader();
  reader.Faults().Add(*Fault::Parse("garbage"));
  const auto d = reader.ReceiveLine("R 0840.02", 0);
  ASSERT_TRUE(d);
  EXPECT_FALSE(Valid("R 0840.02", d->bytes));
}

TEST(FaultTest, TriggersHitTheNamedCommands) {
  const std::vector<std::string> download = {
      "I 0000012C", "R 0840.02", "R 0845.05", "R 0800.42", "R 0000.20", "R 0020.20",
      "R 0040.20",  "R 0850.02", "W 0800.42:400000", "W 0850.03:000000", "W 0845.05:5F060F0D2D", "G",
  };
  struct Case {
    const char* spec;
    std::vector<int> hits;  // indexes into `download`
  } const cases[] = {
      {"silent", {0}},
      {"silent,on=R,nth=3", {3}},
      {"silent,on=r,nth=3", {3}},
      {"silent,on=block-read", {4}},  // the first block read
      {"silent,on=block-read,nth=2,times=2", {5, 6}},
      {"silent,on=unlock,times=all", {0}},
      {"silent,on=I,nth=2", {}},
      {"silent,on=any,after=map-read,times=all", {4, 5, 6, 7, 8, 9, 10, 11}},
      {"silent,on=W,after=map-read,nth=2", {9}},
      {"silent,on=block-read,after=block-read", {5}},
      {"silent,on=checksum-read", {7}},
      {"silent,on=map-reset", {8}},
      {"silent,on=checksum-clear", {9}},
      {"silent,on=clock-set", {10}},
      {"silent,on=clock-read", {2}},
      {"silent,on=count-read", {1}},
      {"silent,on=G", {11}},
      {"silent,on=restart", {11}},
      {"silent,on=any,nth=11,times=5", {10, 11}},
  };
  for (const Case& c : cases) {
    const auto fault = Fault::Parse(c.spec);
    ASSERT_TRUE(fault) << c.spec << ": " << fault.Error();
    FaultPlan plan;
    plan.Add(*fault);
    std::vector<int> hits;
    for (int i = 0; i < static_cast<int>(download.size()); ++i) {
      if (!plan.Select(ClassifyCommand(download[i])).empty()) hits.push_back(i);
    }
    EXPECT_EQ(hits, c.hits) << c.spec;
  }
}

TEST(FaultTest, MalformedLinesCountAsUnknown) {
  FaultPlan plan;
  plan.Add(*Fault::Parse("silent,on=unknown"));
  EXPECT_TRUE(plan.Select(ClassifyCommand("R 0840.02")).empty());
  EXPECT_FALSE(plan.Select(ClassifyCommand("R 840.02")).empty());
}

TEST(FaultTest, BadSpecsAreRefusedWithAReason) {
  struct Case {
    const char* spec;
    const char* reason;
  } const cases[] = {
      {"", "unknown kind"},
      {"boom", "unknown kind"},
      {"late", "needs a value"},  // how late?
      {"late=soon", "bad value"},
      {"drop=-1", "bad value"},
      {"repeat", "needs a value"},
      {"repeat=later", "bad value"},
      {"previous=1", "bad value"},
      {"silent=3", "bad value"},  // silent takes no value
      {"silent,on=nothing", "unknown command class"},
      {"silent,after=nothing", "unknown command class"},
      {"silent,nth=0", "bad nth"},  // counting starts at 1
      {"silent,nth=all", "bad nth"},
      {"silent,times=many", "bad times"},
      {"silent,on", "expected key=value"},
      {"silent,color=red", "unknown key"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(FailedWith(Fault::Parse(c.spec), c.reason)) << c.spec;
  }
}

}  // namespace
}  // namespace sim
