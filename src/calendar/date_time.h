// CQENDateTime: a date and a time of day in six unsigned bytes; all zero is the empty value.
#pragma once

struct CQENDateTime {
    unsigned char year;    // calendar year - 1900, modulo 256
    unsigned char month;
    unsigned char day;
    unsigned char hour;
    unsigned char minute;
    unsigned char second;

    // Sets all six fields to 0 and returns the value itself.
    CQENDateTime& Clear();
    // date as YYYYMMDD (19000101..29991231), time as HHMMSS (0..240000). 0 when both were taken,
    // -2 when the time was rejected (nothing changed), -1 when the date was rejected (time set).
    // Years after 2155 are accepted and stored modulo 256, like every other year.
    int SetDateTime(int date, int time);
    // -1 when this value is earlier, 0 when equal, 1 when later (fields compared year first).
    int Compare(const CQENDateTime& other) const;
};

static_assert(sizeof(CQENDateTime) == 6, "CQENDateTime is six packed bytes");
