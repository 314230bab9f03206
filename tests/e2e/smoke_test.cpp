// A whole run: one area, one new file on disk, hatched in the short form.
#include <gtest/gtest.h>

#include "expected_output.h"
#include "harness.h"

using namespace qvbtest;

TEST(Smoke, HatchesOneNewFile) {
  Bbs bbs(HatchChoice::Either);
  bbs.areaList("FILES1\r\n");
  bbs.listing("FILES1", dirHeader(1) + dirEntry("NEWTOOL .ZIP", "A new tool"));
  bbs.uploads(uploadsRecord("FILES1", "C:\\FILES\\OLD\\", "C:\\FILES\\NEW\\"));
  bbs.tree.write("c/files/new/newtool.zip", "zip");
  RunResult r = bbs.run();
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // The lines are spelt out here, where other tests build them with startLines() and hatchLines(),
  // so a mistake in those two helpers can't hide in this test.
  EXPECT_EQ(r.out, titleScreen() + "Retrieved STATUS.DAT information\n" +
                       "Retrieved STOPDUP directory: C:\\DUPES\n" + readingLine("FILES1", 1) +
                       nowProcessing("NEWTOOL.ZIP") +
                       "NEWTOOL.ZIP:  Not processed yet according to FILES1.DUP\n" +
                       "NEWTOOL.ZIP:  Found in download/upload directory of FILES1\n" +
                       executingLines("NEWTOOL.ZIP"));
  auto calls = bbs.hatchCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args,
            bbs.asHatchGets({"/CTIC.CFG", "/AFILES1", "/FNEWTOOL.ZIP", "/ON", "/DA new tool"}));
  EXPECT_EQ(calls[0].input, "0\r\n");
}
