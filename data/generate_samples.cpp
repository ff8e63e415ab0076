// Makes the bundled samples of the replay tool, the same bytes on every machine:
//   sample_daily.csv  3000 daily bars from 2012-01-02, business days only, with stretches that
//                     trend up, trend down and range
//   sample_ticks.csv  three trading days of ticks (09:30 to 16:00) for intrabar replays
// Only integer arithmetic is used, so no floating-point library can change a digit.
//
//   wyx_samples OUTDIR
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// xorshift64*: a small generator of well-spread 64-bit numbers.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 2685821657736338717ULL;
    }
    // A whole number from low to high, both included.
    long Between(long low, long high) {
        return low + static_cast<long>(Next() % static_cast<std::uint64_t>(high - low + 1));
    }
    // A roughly bell-shaped whole number from -4 * spread to 4 * spread.
    long Bell(long spread) {
        long sum = 0;
        for (int i = 0; i < 4; ++i) sum += Between(-spread, spread);
        return sum;
    }

private:
    std::uint64_t state_;
};

struct Date {
    int year, month, day;
};

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysIn(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

void NextDay(Date& d, int& weekday) {
    weekday = (weekday + 1) % 7;
    if (++d.day > DaysIn(d.year, d.month)) {
        d.day = 1;
        if (++d.month > 12) {
            d.month = 1;
            ++d.year;
        }
    }
}

// Monday is 0; 2012-01-02 was a Monday.
void NextBusinessDay(Date& d, int& weekday) {
    do {
        NextDay(d, weekday);
    } while (weekday >= 5);
}

// A price in cents as "123.45".
std::string Price(long cents) {
    char text[32];
    std::snprintf(text, sizeof text, "%ld.%02ld", cents / 100, cents % 100);
    return text;
}

// Moves price by basis points, rounding to the nearest cent.
long Move(long cents, long basisPoints) {
    long moved = (cents * (10000 + basisPoints) + 5000) / 10000;
    return moved < 100 ? 100 : moved;
}

enum class Regime { Up, Down, Range };

bool WriteDaily(const std::string& path) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    std::fprintf(out, "Date,Open,High,Low,Close,Volume\n");
    Random random(0x5EED2012ULL);
    Date date{2012, 1, 2};
    int weekday = 0;
    long close = 10000;
    Regime regime = Regime::Range;
    int left = 0;
    long anchor = close;
    for (int bar = 0; bar < 3000; ++bar) {
        if (left == 0) {
            // Trends and ranges take turns; a range follows every trend.
            regime = regime != Regime::Range ? Regime::Range
                                             : (random.Between(0, 2) == 0 ? Regime::Down : Regime::Up);
            left = static_cast<int>(regime == Regime::Range ? random.Between(50, 160)
                                                            : random.Between(60, 220));
            anchor = close;
        }
        --left;
        long drift = regime == Regime::Up ? 14 : regime == Regime::Down ? -14 : 0;
        if (regime == Regime::Range) drift = (anchor - close) * 400 / close / 4;  // pull back
        long open = Move(close, random.Bell(8));
        long next = Move(open, drift + random.Bell(28));
        long high = Move(open > next ? open : next, random.Between(0, 70));
        long low = Move(open < next ? open : next, -random.Between(0, 70));
        long volume = 400000 + random.Between(0, 600000) + (regime == Regime::Range ? 0 : 250000);
        std::fprintf(out, "%04d-%02d-%02d,%s,%s,%s,%s,%ld\n", date.year, date.month, date.day,
                     Price(open).c_str(), Price(high).c_str(), Price(low).c_str(),
                     Price(next).c_str(), volume);
        close = next;
        NextBusinessDay(date, weekday);
    }
    return std::fclose(out) == 0;
}

bool WriteTicks(const std::string& path) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    std::fprintf(out, "Date,Time,Price,Volume\n");
    Random random(0x71C4ULL);
    const Date days[] = {{2023, 3, 6}, {2023, 3, 7}, {2023, 3, 8}};
    long price = 25000;  // in cents
    for (const Date& day : days) {
        // The trend turns a few times a day.
        long drift = 0;
        for (long second = 9 * 3600 + 30 * 60; second < 16 * 3600; second += random.Between(8, 45)) {
            if (random.Between(0, 120) == 0) drift = random.Between(-3, 3);
            price += drift + random.Bell(2);
            if (price < 100) price = 100;
            std::fprintf(out, "%04d-%02d-%02d,%02ld:%02ld:%02ld,%s,%ld\n", day.year, day.month, day.day,
                         second / 3600, second / 60 % 60, second % 60, Price(price).c_str(),
                         100 * random.Between(1, 20));
        }
    }
    return std::fclose(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: wyx_samples OUTDIR\n");
        return 2;
    }
    std::string folder = argv[1];
    if (!WriteDaily(folder + "/sample_daily.csv") || !WriteTicks(folder + "/sample_ticks.csv")) {
        std::fprintf(stderr, "wyx_samples: cannot write into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
