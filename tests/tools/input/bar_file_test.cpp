// Reading bar and tick files: the layouts exports write, and a clear place and reason for every
// fault.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "input/bar_file.h"
#include "input/csv.h"
#include "input/fields.h"
#include "input/zone.h"

namespace wyx {
namespace {

// Every row a reader hands out, and the rows it skipped.
struct BarFile {
    // Filled in the order Next hands the bars out, which is oldest first even when the file itself
    // runs newest first.
    std::vector<Bar> bars;
    std::vector<InputProblem> skipped;
    // This flag and the next are copied from the reader once its rows are read, so both stay false
    // when the header is refused.
    bool hasTime = false;
    bool newestFirst = false;
};

// Reads until Next returns false. That happens both at the end of the rows and at a fault, so only
// an empty problem.message means success. The callers in this file therefore pass a freshly built
// problem. After a fault, file still holds the bars that came before it.
bool ReadBarFile(const std::string& text, const ReadOptions& options, BarFile& file,
                 InputProblem& problem) {
    std::istringstream in(text);
    BarReader reader(in, options);
    // Registered before Start because Start already looks at rows below the header: the epoch test
    // finds EpochDatesDetected set before its first call of Next.
    reader.OnSkip([&](const InputProblem& skipped) { file.skipped.push_back(skipped); });
    if (!reader.Start(problem)) return false;
    Bar bar;
    while (reader.Next(bar, problem)) file.bars.push_back(bar);
    file.hasTime = reader.HasTime();
    file.newestFirst = reader.NewestFirst();
    return problem.message.empty();
}

// For texts that must read cleanly. A failure is recorded with the full message but does not end
// the test, so callers assert the number of bars before they index into them.
BarFile Read(const std::string& text, FileKind kind = FileKind::Bars, bool skipBad = false) {
    BarFile file;
    InputProblem problem;
    ReadOptions options;
    options.kind = kind;
    options.skipBad = skipBad;
    EXPECT_TRUE(ReadBarFile(text, options, file, problem)) << problem.Describe("in.csv");
    return file;
}

// The mirror of Read: the text must fail, and the bars read before the fault are thrown away.
// skipBad keeps its default here, so the first faulty row ends the read.
InputProblem Fault(const std::string& text, FileKind kind = FileKind::Bars) {
    BarFile file;
    InputProblem problem;
    ReadOptions options;
    options.kind = kind;
    EXPECT_FALSE(ReadBarFile(text, options, file, problem));
    return problem;
}

// Every layout carries the same single bar, so one set of expectations serves the whole table.
TEST(BarFileTest, ReadsTheLayoutsThatExportsWrite) {
    struct Case {
        const char* name;
        std::string text;
    };
    // Values that must not win differ from the close of 11: an adjusted close of 10.9, and a Last
    // of 99 beside a real Close. Picking the wrong column would therefore show. In the semicolon
    // layout 10,5 has to come out as 10.5, the comma being the decimal mark there.
    const Case cases[] = {
        {"pandas", "Date,Open,High,Low,Close,Adj Close,Volume\n"
                   "2019-01-11,10.5,11.25,10,11,10.9,1200\n"},
        {"compact dates and CR LF", "date,open,high,low,close\r\n20190111,10.5,11.25,10,11\r\n"},
        {"R with row names", "\"\",\"Index\",\"X.Open\",\"X.High\",\"X.Low\",\"X.Close\",\"X.Volume\","
                             "\"X.Adjusted\"\n\"1\",\"2019-01-11\",10.5,11.25,10,11,1200,10.9\n"},
        {"semicolons and decimal commas", "Date;Open;High;Low;Close;Volume\n"
                                          "2019-01-11;10,5;11,25;10;11;1200\n"},
        {"angle brackets", "<DATE>,<TIME>,<OPEN>,<HIGH>,<LOW>,<CLOSE>,<VOL>\n"
                           "20190111,000000,10.5,11.25,10,11,1200\n"},
        {"Close beside Last", "Date,Open,High,Low,Close,Last\n2019-01-11,10.5,11.25,10,11,99\n"},
        {"Last for want of Close", "Date,Open,High,Low,Last\n2019-01-11,10.5,11.25,10,11\n"},
        {"byte order mark, quotes and blanks", "\xEF\xBB\xBF" "Date, Open ,High,Low,\"Close\"\n"
                                               " 2019-01-11 ,\"10.5\", 11.25 ,10,11\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BarFile file = Read(c.text);
        ASSERT_EQ(file.bars.size(), 1u);
        const Bar& bar = file.bars[0];
        EXPECT_EQ(bar.date, 20190111);
        // Midnight and a missing time both come out as 0, so the layout with a time column of
        // 000000 fits the same expectation.
        EXPECT_EQ(bar.time, 0);
        // Exact comparison of floats works because 10.5, 11.25, 10 and 11 have exact binary forms.
        EXPECT_EQ(bar.open, 10.5f);
        EXPECT_EQ(bar.high, 11.25f);
        EXPECT_EQ(bar.low, 10.0f);
        EXPECT_EQ(bar.close, 11.0f);
        // Lines count from 1 and the header is the first. A CR LF pair counts as one line end, or
        // the compact layout would report a higher number.
        EXPECT_EQ(bar.line, 2);
    }
}

TEST(BarFileTest, TakesTimesFromATimeColumnOrFromTheDate) {
    struct Case {
        const char* date;
        const char* time;  // null: no time column
        // Packed as hours * 10000 + minutes * 100 + seconds, so 18:52:07 is 185207 and 09:30 is
        // 93000.
        int hhmmss;
    };
    // Bare digits are read by their count: 930 is 09:30, 1852 is 18:52 and 093000 is 09:30:00. A
    // fraction of a second is dropped. An offset such as -05:00 leaves the wall clock as written,
    // since no target zone is set here.
    const Case cases[] = {
        {"2019-01-11", "18:52", 185200},         {"2019-01-11", "18:52:07", 185207},
        {"2019-01-11", "1852", 185200},          {"2019-01-11", "930", 93000},
        {"2019-01-11", "093000", 93000},         {"2019-01-11 18:52:07", nullptr, 185207},
        {"2019-01-11T18:52", nullptr, 185200},   {"2019-01-11 09:30:00-05:00", nullptr, 93000},
        {"2019-01-11 09:30:00.250Z", nullptr, 93000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.date) + " " + (c.time ? c.time : ""));
        // With a time the row gets a column of its own for it; without one, the header names a
        // single Datetime column and the date field carries both parts.
        std::string text = c.time ? std::string("Date,Time,Open,High,Low,Close\n") + c.date + "," +
                                        c.time + ",1,2,0.5,1.5\n"
                                  : std::string("Datetime,Open,High,Low,Close\n") + c.date +
                                        ",1,2,0.5,1.5\n";
        BarFile file = Read(text);
        ASSERT_EQ(file.bars.size(), 1u);
        EXPECT_EQ(file.bars[0].date, 20190111);
        EXPECT_EQ(file.bars[0].time, c.hhmmss);
        EXPECT_TRUE(file.hasTime);
    }
}

// The note holds the separator, a doubled quote and a line end. A reader that split on commas or
// lines first would break the row apart. The Note column itself matches no field of a bar and is
// passed over.
TEST(BarFileTest, QuotedFieldsMaySpanLinesAndHoldSeparators) {
    BarFile file = Read("Date,Note,Open,High,Low,Close\n"
                        "2019-01-10,\"a, \"\"b\"\"\nstill the note\",1,2,0.5,1.5\n"
                        "2019-01-11,x,1,2,0.5,1.5\n");
    ASSERT_EQ(file.bars.size(), 2u);
    EXPECT_EQ(file.bars[0].line, 2);
    EXPECT_EQ(file.bars[1].line, 4);  // the quoted line end counts
}

TEST(BarFileTest, EveryFaultNamesItsKindLineColumnAndWhatWasExpected) {
    // Six columns, so a row with five fields is reported at column 6, the first one missing, and a
    // row with seven at column 7, the first one too many.
    const std::string header = "Date,Open,High,Low,Close,Volume\n";
    // Dated the day before most of the faulty rows that follow it, so those rows are in order and
    // their one fault is the intended one.
    const std::string good = "2019-01-10,1,2,0.5,1.5,100\n";
    struct Case {
        // A std::string because one case is made of NUL bytes, which a plain C string would cut
        // off at the first.
        std::string text;
        BarFileProblem kind;
        const char* describe;  // the whole message as the user reads it
    };
    using enum BarFileProblem;
    // The first two rows settle the direction: 01-10 then 01-11 runs oldest first, 01-11 then
    // 01-10 newest first, and two equal dates are reported as oldest first. An order fault points
    // at the date column, or at the time column when the dates are equal, as with 09:30 followed
    // by 0925. The size cases are built from the reader's own limits: kMaxRecordFields commas make
    // 4096 + 1 fields, so the fault falls on column 4097.
    const Case cases[] = {
        {header + good + "2019-01-11,1,abc,0.5,1.5,100\n", BadField,
         "in.csv:3: column 3 (High): expected a number, found \"abc\""},
        {header + good + "2019-01-11,1,,0.5,1.5,100\n", BadField,
         "in.csv:3: column 3 (High): expected a number, found an empty field"},
        {header + good + "2019-01-11,1,2,0.5,1e39,100\n", BadField,
         "in.csv:3: column 5 (Close): expected a number within the range of a float, found \"1e39\""},
        {header + good + "2019-01-11,nan,2,0.5,1.5,100\n", BadField,
         "in.csv:3: column 2 (Open): expected a number, found \"nan\""},
        {header + good + "2019-01-11,1,2,0.5,1.5\n", FieldCount,
         "in.csv:3: column 6 (Volume): expected 6 fields as in the header, found 5"},
        {header + good + "2019-01-11,1,2,0.5,1.5,100,7\n", FieldCount,
         "in.csv:3: column 7: expected 6 fields as in the header, found 7"},
        {header + "11/01/2019,1,2,0.5,1.5,100\n", BadField,
         "in.csv:2: column 1 (Date): expected a date as YYYY-MM-DD or YYYYMMDD, found \"11/01/2019\"; "
         "--date-format reads other forms, such as %d.%m.%Y, %m/%d/%Y or unix (epoch seconds)"},
        {header + "2019-02-29,1,2,0.5,1.5,100\n", BadField,
         "in.csv:2: column 1 (Date): expected a date as YYYY-MM-DD or YYYYMMDD naming a day of the "
         "calendar, found \"2019-02-29\""},
        {header + "1899-12-31,1,2,0.5,1.5,100\n", BadField,
         "in.csv:2: column 1 (Date): expected a date from 1900-01-01 to 2155-12-31, found "
         "\"1899-12-31\""},
        {"Date,Time,Open,High,Low,Close\n2019-01-11,24:00,1,2,0.5,1.5\n", BadField,
         "in.csv:2: column 2 (Time): expected a time as HH:MM, HH:MM:SS or HHMM within a day, found "
         "\"24:00\""},
        {"Date,Time,Open,High,Low,Close\n2019-01-11,9h30,1,2,0.5,1.5\n", BadField,
         "in.csv:2: column 2 (Time): expected a time as HH:MM, HH:MM:SS or HHMM, found \"9h30\""},
        {header + good + "2019-01-11,\"1,2,0.5,1.5,100\n", MalformedRecord,
         "in.csv:3: column 2: the quoted field has no closing quote"},
        {header + good + "2019-01-11,\"1\"x,2,0.5,1.5,100\n", MalformedRecord,
         "in.csv:3: column 2: expected a separator after the closing quote"},
        {header + good + "2019-01-11,1,2,0.5,1.5,100\n2019-01-09,1,2,0.5,1.5,100\n", OutOfOrder,
         "in.csv:4: column 1 (Date): expected a bar later than the one on line 3 (2019-01-11), "
         "found 2019-01-09; rows must run oldest first"},
        {header + "2019-01-11,1,2,0.5,1.5,100\n" + good + "2019-01-12,1,2,0.5,1.5,100\n",
         NewestFirstOutOfOrder,
         "in.csv:4: column 1 (Date): expected a bar earlier than the one on line 3 (2019-01-10), "
         "found 2019-01-12; this file runs newest first, and every row must be earlier than "
         "the row above it"},
        {header + good + good, OutOfOrder,
         "in.csv:3: column 1 (Date): expected a bar later than the one on line 2 (2019-01-10), "
         "found 2019-01-10; rows must run oldest first"},
        {"Date,Time,Open,High,Low,Close\n2019-01-11,09:20,1,2,0.5,1.5\n2019-01-11,09:30,1,2,0.5,1.5\n"
         "2019-01-11,0925,1,2,0.5,1.5\n", OutOfOrder,
         "in.csv:4: column 2 (Time): expected a bar later than the one on line 3 (2019-01-11 "
         "09:30:00), found 2019-01-11 09:25:00; rows must run oldest first"},
        {"Date,Time,Open,High,Low,Close\n2019-01-09,09:30,1,2,0.5,1.5\n2019-01-11,09:30,1,2,0.5,1.5\n"
         "2019-01-10,10:00,1,2,0.5,1.5\n", OutOfOrder,
         "in.csv:4: column 1 (Date): expected a bar later than the one on line 3 (2019-01-11 "
         "09:30:00), found 2019-01-10 10:00:00; rows must run oldest first"},
        {"Date,Open,High,Low\n" + std::string("2019-01-11,1,2,0.5\n"), MissingPriceHeader,
         "in.csv:1: expected a header with a column for the close, naming Date, Open, High, Low, "
         "Close (Time and Volume optional)"},
        // The columns of ticks where bars were expected; a bar file without its open.
        {"Date,Time,Price\n2019-01-11,09:30,1\n", NoPriceHeader,
         "in.csv:1: expected a header with a column for the open, naming Date, Open, High, Low, "
         "Close (Time and Volume optional)"},
        {"Date,High,Low,Close\n2019-01-11,2,0.5,1.5\n", MissingPriceHeader,
         "in.csv:1: expected a header with a column for the open, naming Date, Open, High, Low, "
         "Close (Time and Volume optional)"},
        {"2019-01-11,1,2,0.5,1.5\n", NoDateHeader,
         "in.csv:1: expected a header with a column for the date, naming Date, Open, High, Low, "
         "Close (Time and Volume optional)"},
        {"Date,Open,High,Low,Close,CLOSE\n2019-01-11,1,2,0.5,1.5,1.5\n", DuplicateColumn,
         "in.csv:1: column 6 (CLOSE): expected one column for the close, found two: column 5 (Close) "
         "and column 6 (CLOSE)"},
        {"Date,Open,High,Low,Last,Price\n2019-01-11,1,2,0.5,1.5,1.5\n", DuplicateColumn,
         "in.csv:1: column 6 (Price): expected one column for the price, found two: column 5 (Last) "
         "and column 6 (Price)"},
        {"Date,Open,High,Low,Close\n" + std::string(kMaxRecordBytes + 10, 'x'), MalformedRecord,
         "in.csv:2: column 1: the record is longer than 1048576 bytes, the longest the tool reads"},
        {std::string(kMaxRecordBytes + 10, '\0'), MalformedRecord,
         "in.csv:1: the line is longer than 1048576 bytes, the longest the tool reads"},
        {"Date,Open,High,Low,Close\n" + std::string(kMaxRecordFields, ',') + "\n", MalformedRecord,
         "in.csv:2: column 4097: the record has more than 4096 fields, the most the tool reads"},
        {header, NoRows, "in.csv:1: expected at least one bar below the header, found none"},
        {"", EmptyFile, "in.csv:1: expected a header line naming the columns, found an empty file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Fault reads the text as bars by default, which is why a header of Date, Time and Price
        // is refused here although a tick file may have it.
        InputProblem problem = Fault(c.text);
        EXPECT_EQ(problem.Describe("in.csv"), c.describe);
        // The kind separates faults that read alike: the tick header and the bar header without
        // its open give the same message, but one is NoPriceHeader and the other
        // MissingPriceHeader.
        EXPECT_EQ(problem.kind, c.kind);
    }
}

TEST(BarFileTest, SkipBadLeavesOutFaultyRowsAndReportsEach) {
    BarFile file = Read("Date,Open,High,Low,Close\n"
                        "2019-01-10,1,2,0.5,1.5\n"
                        "2019-01-11,1,x,0.5,1.5\n"
                        "2019-01-14,1,2,0.5,1.5\n"
                        "2019-01-09,1,2,0.5,1.5\n",
                        FileKind::Bars, true);
    ASSERT_EQ(file.bars.size(), 2u);
    // The bar of 01-14 stands below the first faulty row, so reading went on after the skip.
    EXPECT_EQ(file.bars[1].date, 20190114);
    ASSERT_EQ(file.skipped.size(), 2u);
    EXPECT_EQ(file.skipped[0].line, 3);
    // Column 3 is High, where the x stands. The order fault below is put down to column 1, the
    // date.
    EXPECT_EQ(file.skipped[0].column, 3);
    EXPECT_EQ(file.skipped[1].line, 5);
    EXPECT_EQ(file.skipped[1].column, 1);
}

// Skipping applies to rows only. Without a usable header there is no telling which column holds
// what, so the read has to end. ReadBarFile is called directly because Fault cannot set skipBad.
TEST(BarFileTest, SkipBadStillStopsAtAFaultyHeader) {
    BarFile file;
    InputProblem problem;
    ReadOptions options;
    options.skipBad = true;
    EXPECT_FALSE(ReadBarFile("Day,Price\n2019-01-11,1\n", options, file, problem));
    EXPECT_EQ(problem.line, 1);
}

// Ticks follow a looser order rule than bars: an equal time is accepted, and only a step against
// the direction of the file is a fault. Two bars with the same date are refused in the fault table
// above.
TEST(BarFileTest, TickFilesHoldPricesOrSmallBarsAndMayRepeatATime) {
    BarFile ticks = Read("Date,Time,Price,Volume\n"
                         "2023-03-06,09:30:00,250.5,100\n"
                         "2023-03-06,09:30:00,250.25,200\n",
                         FileKind::Ticks);
    ASSERT_EQ(ticks.bars.size(), 2u);
    // A tick has one price, and it fills open, high, low and close alike, so later code can treat
    // a tick as a bar without a range.
    EXPECT_EQ(ticks.bars[1].open, 250.25f);
    EXPECT_EQ(ticks.bars[1].high, 250.25f);
    EXPECT_EQ(ticks.bars[1].low, 250.25f);
    EXPECT_EQ(ticks.bars[1].close, 250.25f);
    EXPECT_EQ(ticks.bars[1].volume, 200.0f);

    // The same file kind also takes the four price columns. The high of 2 differs from the other
    // prices, so it shows that the columns were used and no single price was spread over them.
    BarFile small = Read("Date,Time,Open,High,Low,Close\n2023-03-06,09:30,1,2,0.5,1.5\n",
                         FileKind::Ticks);
    ASSERT_EQ(small.bars.size(), 1u);
    EXPECT_EQ(small.bars[0].high, 2.0f);

    EXPECT_EQ(Fault("Date,Time,Price\n2023-03-06,09:29,1\n2023-03-06,09:31,1\n2023-03-06,09:30,1\n",
                    FileKind::Ticks)
                  .message,
              "expected a tick not earlier than the one on line 3 (2023-03-06 09:31:00), found "
              "2023-03-06 09:30:00; rows must run oldest first");
    EXPECT_EQ(Fault("Date,Time,Price\n2023-03-06,09:31,1\n2023-03-06,09:30,1\n2023-03-06,09:30,1\n"
                    "2023-03-06,09:32,1\n",
                    FileKind::Ticks)
                  .message,
              "expected a tick not later than the one on line 4 (2023-03-06 09:30:00), found "
              "2023-03-06 09:32:00; this file runs newest first, and every row must be not later "
              "than the row above it");
}

// The separator has to be found on the header line. Guessing from the empty first line or the
// blanks on the second would miss the semicolon, and with it the decimal comma in 10,5.
TEST(BarFileTest, BlankLinesAboveTheHeaderDoNotHideItsSeparator) {
    BarFile file = Read("\n  \nDate;Open;High;Low;Close\n2019-01-11;10,5;11,25;10;11\n");
    ASSERT_EQ(file.bars.size(), 1u);
    EXPECT_EQ(file.bars[0].open, 10.5f);
    EXPECT_EQ(file.bars[0].line, 4);
}

// The oldest row stands last, so the reader must have gone through the whole file before it can
// hand out its first bar.
TEST(BarFileTest, ANewestFirstFileIsHandedOutOldestFirst) {
    BarFile file = Read("Date,Open,High,Low,Close\n"
                        "2019-01-14,3,3,3,3\n2019-01-11,2,2,2,2\n2019-01-10,1,1,1,1\n");
    EXPECT_TRUE(file.newestFirst);
    ASSERT_EQ(file.bars.size(), 3u);
    EXPECT_EQ(file.bars[0].date, 20190110);
    EXPECT_EQ(file.bars[2].date, 20190114);
    EXPECT_EQ(file.bars[2].line, 2);
}

TEST(BarFileTest, RowsWithZonesRunInTheOrderOfTheirInstants) {
    // The fall-back hour of daylight saving time: the wall clock repeats, the instants do not.
    BarFile file = Read("Date,Open,High,Low,Close\n"
                        "2023-11-05 01:45:00-04:00,1,1,1,1\n"
                        "2023-11-05 01:00:00-05:00,2,2,2,2\n"
                        "2023-11-05 01:15:00-05:00,3,3,3,3\n");
    // By the wall clock the second row, 01:00, precedes the first, 01:45, which would look like a
    // file running newest first. In UTC the rows are 05:45, 06:00 and 06:15 and rise.
    EXPECT_FALSE(file.newestFirst);
    ASSERT_EQ(file.bars.size(), 3u);
    EXPECT_EQ(file.bars[1].time, 10000);  // sent as written
    // Instants count in seconds, and from 05:45 to 06:00 UTC is 15 minutes although the clock
    // times went back by 45.
    EXPECT_EQ(file.bars[1].instant - file.bars[0].instant, 15 * 60);
    // The reverse case: the last row shows the latest clock time, 01:45, but is 05:45 UTC and so
    // lies before the 06:10 UTC of the row above.
    EXPECT_EQ(Fault("Date,Open,High,Low,Close\n2023-11-05 01:00:00-05:00,1,1,1,1\n"
                    "2023-11-05 01:10:00-05:00,1,1,1,1\n2023-11-05 01:45:00-04:00,1,1,1,1\n")
                  .line,
              4);
}

// Rows read with their times given in another zone, as wall-clock date and time.
std::vector<std::pair<int, int>> InZone(const std::string& zone, const std::string& text,
                                        InputProblem* fault = nullptr) {
    ReadOptions options;
    std::string error;
    // A null result means the zone was not found, with the reason in error. A zone that is set
    // makes the reader convert each row to it.
    options.zone = FindTimeZone(zone, error);
    EXPECT_NE(options.zone, nullptr) << error;
    BarFile file;
    InputProblem problem;
    // The expectation above does not end the function, so a null zone is caught here. Otherwise
    // the rows would be read without the conversion that the test is about.
    bool read = options.zone != nullptr && ReadBarFile(text, options, file, problem);
    // A caller that passes fault expects the read to fail and gets the problem back; without it
    // the read must succeed.
    if (fault != nullptr) {
        EXPECT_FALSE(read);
        *fault = problem;
    } else {
        EXPECT_TRUE(read) << problem.Describe("in.csv");
        EXPECT_TRUE(file.hasTime);
    }
    std::vector<std::pair<int, int>> times;
    // Dates are kept beside the times because a conversion can move a row to another day.
    for (const Bar& bar : file.bars) times.emplace_back(bar.date, bar.time);
    return times;
}

// Berlin is at +01:00 by this date, so 01:45-04:00, which is 05:45 UTC, becomes 06:45. Kolkata is
// at +05:30, so epoch 1699162200, which is 05:30 UTC, becomes 11:00.
TEST(BarFileTest, ZonedTimesAreConvertedToTheZoneAskedFor) {
    // Named zones need a database, which not every build has. Skipping keeps such a build from
    // reporting failures that say nothing about the conversion.
    if (!TimeZonesAvailable()) GTEST_SKIP() << "this build has no time-zone database";
    using Times = std::vector<std::pair<int, int>>;
    // New York's fall-back hour in Berlin, where summer time ended a week before.
    EXPECT_EQ(InZone("Europe/Berlin", "Date,Open,High,Low,Close\n"
                                      "2023-11-05 01:45:00-04:00,1,1,1,1\n"
                                      "2023-11-05 01:00:00-05:00,2,2,2,2\n"
                                      "2023-11-05 01:15:00-05:00,3,3,3,3\n"),
              (Times{{20231105, 64500}, {20231105, 70000}, {20231105, 71500}}));
    // UTC times in New York, over its fall-back hour (the wall clock repeats, in order) and the
    // day boundary.
    EXPECT_EQ(InZone("America/New_York", "Date,Open,High,Low,Close\n"
                                         "2023-11-05T05:30:00Z,1,1,1,1\n"
                                         "2023-11-05T06:30:00Z,1,1,1,1\n"
                                         "2023-11-06T04:59:00Z,1,1,1,1\n"
                                         "2023-11-06T05:00:00Z,1,1,1,1\n"),
              (Times{{20231105, 13000}, {20231105, 13000}, {20231105, 235900}, {20231106, 0}}));
    // Epoch times are UTC instants too.
    EXPECT_EQ(InZone("Asia/Kolkata", "Timestamp,Open,High,Low,Close\n1699162200,1,1,1,1\n"),
              (Times{{20231105, 110000}}));
    // Crosses midnight backwards: 00:30 at +01:00 is 23:30 UTC on the day before, so the date has
    // to change with the time.
    EXPECT_EQ(InZone("UTC", "Date,Open,High,Low,Close\n2023-11-05 00:30+01:00,1,1,1,1\n"),
              (Times{{20231104, 233000}}));
    // A row without a zone has no instant to convert.
    InputProblem fault;
    // The returned times are not used; passing fault turns the call into one that must fail.
    InZone("Europe/Berlin", "Date,Open,High,Low,Close\n2023-11-05 01:00,1,1,1,1\n", &fault);
    EXPECT_EQ(fault.Describe("in.csv"),
              "in.csv:2: column 1 (Date): expected a date and time with a zone such as Z or "
              "-05:00 for --tz to convert, found 2023-11-05 01:00:00 without one");
}

// Has no guard for a missing database, so a build without one must also return null and name the
// zone.
TEST(BarFileTest, AnUnknownZoneIsNamed) {
    std::string error;
    EXPECT_EQ(FindTimeZone("Mars/Olympus_Mons", error), nullptr);
    EXPECT_NE(error.find("Mars/Olympus_Mons"), std::string::npos) << error;
}

TEST(BarFileTest, OtherDateFormsAndThousandsMarksWhenAskedFor) {
    struct Case {
        const char* format;
        char thousands;
        const char* row;
        int date;
        int time;
        float close;
    };
    // Epoch 473472000 is 5480 days of 86400 seconds, which is 1985-01-02; 473517000 lies 45000
    // seconds later, at 12:30. With a comma as thousands mark the number is quoted, since the
    // comma also separates the fields. The closes are exact as floats, so they can be compared
    // with ==.
    const Case cases[] = {
        {"%d.%m.%Y", '\0', "02.01.1985,1,1,1,1234.5", 19850102, 0, 1234.5f},
        {"%m/%d/%Y", '\0', "1/2/1985,1,1,1,2", 19850102, 0, 2.0f},
        {"unix", '\0', "473472000,1,1,1,2", 19850102, 0, 2.0f},
        {"unix", '\0', "473517000,1,1,1,2", 19850102, 123000, 2.0f},
        {"unix-ms", '\0', "473472000000,1,1,1,2", 19850102, 0, 2.0f},
        {"", ',', "1985-01-02,1,1,1,\"1,234.5\"", 19850102, 0, 1234.5f},
        {"", '\'', "1985-01-02,1,1,1,1'234'567", 19850102, 0, 1234567.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        ReadOptions options;
        std::string error;
        // Turns the written form into options.dateFormat and must succeed before the read, which
        // would otherwise run with a half-set option.
        ASSERT_TRUE(ParseDateFormat(c.format, options.dateFormat, error)) << error;
        options.thousands = c.thousands;
        BarFile file;
        InputProblem problem;
        ASSERT_TRUE(ReadBarFile(std::string("Timestamp,Open,High,Low,Close\n") + c.row + "\n", options,
                                file, problem))
            << problem.Describe("in.csv");
        ASSERT_EQ(file.bars.size(), 1u);
        EXPECT_EQ(file.bars[0].date, c.date);
        EXPECT_EQ(file.bars[0].time, c.time);
        EXPECT_EQ(file.bars[0].close, c.close);
    }
    // Marks that do not group by three are refused; numbers that look grouped get a hint.
    float value = 0;
    std::string message;
    // The second argument is the field separator and the last the thousands mark. Here only two
    // digits follow the mark, so the number is refused even though the mark is allowed.
    EXPECT_FALSE(ParseNumber("1,23.5", ',', value, message, ','));
    // Well grouped, but no mark was allowed, so it is refused with a hint at the option instead of
    // being read as some other value.
    EXPECT_FALSE(ParseNumber("1,234.5", ',', value, message));
    EXPECT_NE(message.find("--thousands"), std::string::npos) << message;
    // A semicolon as separator makes the comma the decimal mark, which frees the point to group
    // thousands: 1.234,5 is 1234.5.
    EXPECT_TRUE(ParseNumber("1.234,5", ';', value, message, '.'));
    EXPECT_EQ(value, 1234.5f);
    DateFormat format;
    // A form without a year cannot name a day, so it is refused when parsed, before a row is read.
    EXPECT_FALSE(ParseDateFormat("%d.%m", format, message));
}

TEST(BarFileTest, EpochDatesAreFoundWhenEveryFirstRowHasOne) {
    struct Case {
        const char* text;
        bool epoch;  // read as epoch times; else the file fails on its second row
        // The date and time expected of the first row only; the second row is there to confirm or
        // spoil the detection.
        int date;
        int time;
    };
    // Detection needs rows that agree: two values in seconds, or two in milliseconds. 1699162200
    // and 1699162200000 are the same instant, 05:30 UTC. In the mixed cases the first row alone
    // would not show that the second has another form.
    const Case cases[] = {
        {"Timestamp,Open,High,Low,Close\n473472000,1,1,1,1\n473517000,1,1,1,1\n", true,
         19850102, 0},
        {"Date,Open,High,Low,Close\n1699162200,1,1,1,1\n1699162260,1,1,1,1\n", true, 20231105,
         53000},
        {"timestamp;Open;High;Low;Close\n1699162200000;1;1;1;1\n1699162260500;1;1;1;1\n", true,
         20231105, 53000},
        // Forms that must agree on every row: seconds beside milliseconds, or a YYYYMMDD date.
        {"Timestamp,Open,High,Low,Close\n1699162200,1,1,1,1\n1699162260000,1,1,1,1\n", false, 0, 0},
        {"Timestamp,Open,High,Low,Close\n20231105,1,1,1,1\n1699162260,1,1,1,1\n", false, 0, 0},
        // With a time column of its own the date is no epoch time.
        {"Date,Time,Open,High,Low,Close\n1699162200,10:00,1,1,1,1\n1699162260,10:01,1,1,1,1\n",
         false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        BarFile file;
        InputProblem problem;
        std::istringstream in(c.text);
        // Uses the reader directly, because ReadBarFile does not pass on EpochDatesDetected or
        // HasZone.
        BarReader reader(in, ReadOptions{});
        if (!c.epoch) {
            bool started = reader.Start(problem);
            Bar bar;
            // Runs to the first fault, whichever row it falls on. Next is not called when Start
            // has already failed.
            while (started && reader.Next(bar, problem)) {}
            EXPECT_FALSE(problem.message.empty());
            EXPECT_FALSE(reader.EpochDatesDetected());
            continue;
        }
        ASSERT_TRUE(reader.Start(problem)) << problem.Describe("in.csv");
        // Asked before the first Next: the choice is made in Start, from rows read ahead, so the
        // first bar is already converted by it.
        EXPECT_TRUE(reader.EpochDatesDetected());
        Bar bar;
        ASSERT_TRUE(reader.Next(bar, problem));
        EXPECT_EQ(bar.date, c.date);
        EXPECT_EQ(bar.time, c.time);
        // Epoch times are instants in UTC, so the rows count as having a zone although none is
        // written in them.
        EXPECT_TRUE(reader.HasZone());
    }
}

TEST(CsvReaderTest, FieldsWrittenQuotedWhereNeededReadBackAsTheyWere) {
    // One field for each reason to quote: the separator, a quote and a line end. A plain field and
    // an empty one stand beside them.
    const std::vector<std::string> fields = {"plain", "a, b", "say \"hi\"", "two\nlines",
                                             ""};
    std::string line;
    // Puts a comma in front of a field once the line has text, which works because the first field
    // is not empty.
    for (const std::string& field : fields) line += (line.empty() ? "" : ",") + CsvField(field);
    std::istringstream in(line + "\n");
    CsvReader reader(in);
    CsvRecord record;
    CsvError error;
    ASSERT_TRUE(reader.Next(record, error)) << error.message;
    EXPECT_EQ(record.fields, fields);
    EXPECT_EQ(CsvField("plain"), "plain");
    EXPECT_EQ(CsvField("cr\ronly"), "\"cr\ronly\"");  // a lone CR ends a line too
}

TEST(CsvReaderTest, LinesPastTwoToThe31AreNamedExactly) {
    std::istringstream in("a,b\n\nc,\"d\n");
    // The second argument is the number given to the first line. Starting at 2^31 - 1 puts the
    // later lines beyond a signed 32-bit count without a huge file.
    CsvReader reader(in, (std::int64_t{1} << 31) - 1);
    CsvRecord record;
    CsvError error;
    ASSERT_TRUE(reader.Next(record, error));
    EXPECT_FALSE(reader.Next(record, error));
    EXPECT_EQ(error.line, (std::int64_t{1} << 31) + 1);
    EXPECT_EQ(error.message, "the quoted field has no closing quote");
}

TEST(NumberTest, ReadsBackEveryFloatBitForBit) {
    std::string message;
    // Includes the edges of the format: the largest float, the smallest normal one, and 16777217,
    // which is 2^24 + 1 and has no float of its own, so it must round to 16777216.
    for (const char* text : {"0.1", "91.66667", "-1e-05", "3.4028235e+38", "1.17549435e-38",
                             "16777217", "+2.5", ".5"}) {
        float value = 0;
        ASSERT_TRUE(ParseNumber(text, ',', value, message)) << text << ": " << message;
        // strtof serves as the reference for rounding. It also accepts inf and 0x10, which
        // ParseNumber must refuse, so it is no reference for what counts as a number.
        EXPECT_EQ(value, std::strtof(text, nullptr)) << text;
    }
    float value = 0;
    EXPECT_FALSE(ParseNumber("1,5", ',', value, message));
    // The decimal comma is right for this separator, but no thousands mark was allowed, so the
    // point is refused.
    EXPECT_FALSE(ParseNumber("1.234,5", ';', value, message));
    EXPECT_FALSE(ParseNumber("inf", ',', value, message));
    EXPECT_FALSE(ParseNumber("0x10", ',', value, message));
}

// ASCII text in UTF-16 or UTF-32 of either byte order, behind its byte order mark.
std::string Encoded(const std::string& ascii, std::size_t width, bool bigEndian) {
    // The mark is cut from a four-byte form: the last width bytes for big endian (FE FF, or 00 00
    // FE FF) and the first for little endian. The lengths are given because the literals hold NUL
    // bytes, where a C string would end. width must be 2 or 4.
    std::string text = bigEndian ? std::string("\0\0\xFE\xFF", 4).substr(4 - width)
                                 : std::string("\xFF\xFE\0\0", width);
    for (char c : ascii) {
        std::string unit(width, '\0');
        // An ASCII character fills only the lowest byte of its unit, which comes last in big
        // endian and first in little endian; the other bytes stay zero.
        unit[bigEndian ? width - 1 : 0] = c;
        text += unit;
    }
    return text;
}

// What spreadsheets save as "Unicode text": UTF-16 with a byte order mark, tabs, CR LF; long
// enough that its characters straddle the reader's chunks.
TEST(BarFileTest, UnicodeTextOfSpreadsheetsReadsAsItsUtf8) {
    std::string utf8 = "Date\tOpen\tHigh\tLow\tClose\r\n";
    // Each made-up year has 12 months of 25 days, 300 rows, so 6000 rows run from 2000 to 2019.
    // Day 325 gives 2001-02-01. The dates rise strictly and each exists in the calendar, so no row
    // is refused.
    for (int day = 0; day < 6000; ++day) {
        char date[16];
        std::snprintf(date, sizeof date, "%d-%02d-%02d", 2000 + day / 300, 1 + day / 25 % 12,
                      1 + day % 25);
        // The row number goes into the close, so a lost, repeated or shifted row changes a value
        // that is compared below.
        utf8 += std::string(date) + "\t1.25\t2.5\t0.75\t" + std::to_string(day) + ".5\r\n";
    }
    BarFile expected = Read(utf8);
    // Without this check, two reads that both gave nothing would compare as equal.
    ASSERT_FALSE(expected.bars.empty());
    struct Case {
        std::size_t width;
        bool bigEndian;
    };
    for (Case c : {Case{2, false}, Case{2, true}, Case{4, false}, Case{4, true}}) {
        SCOPED_TRACE(std::to_string(c.width * 8) + (c.bigEndian ? " BE" : " LE"));
        BarFile file = Read(Encoded(utf8, c.width, c.bigEndian));
        ASSERT_EQ(file.bars.size(), expected.bars.size());
        for (std::size_t i = 0; i < file.bars.size(); ++i) {
            // Assertions end the test at the first row that differs; a decoder that lost its step
            // could otherwise report thousands of rows.
            ASSERT_EQ(file.bars[i].date, expected.bars[i].date) << i;
            ASSERT_EQ(file.bars[i].close, expected.bars[i].close) << i;
        }
    }
}

}  // namespace
}  // namespace wyx
