// The scan command: the same replay on many files and a row for each.
//
//   FilesOf           the files that the paths given name, folders read in name order
//   OpenForScan,      one file replayed in this process, a file of ticks opened as such
//   ReplayForScan
//   ScanRowOf         the report of a replay as a row
//   Encode, Decode    a row through the pipe from a child process
//   ScanInChildren    every file in a child process of its own, at most jobs at once
//   PrintScanRows     the rows as a table, CSV or JSON
//   RunScanCommand    the command: the files, their rows, sorted and printed
#include "scan.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <new>
#include <sstream>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "input/csv.h"
#include "input/fields.h"
#include "calls/replayer.h"
#include "system/system.h"
#include "input/zone.h"

namespace fs = std::filesystem;

namespace wyx {

std::string TableText(std::string_view text) {
    std::string out;
    std::string shown = ShownUtf8(text);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        auto byte = static_cast<unsigned char>(shown[i]);
        // C1 controls (U+0080 to U+009F) are two bytes, C2 80 to C2 9F.
        bool c1 = byte == 0xC2 && i + 1 < shown.size() &&
                  static_cast<unsigned char>(shown[i + 1]) >= 0x80 &&
                  static_cast<unsigned char>(shown[i + 1]) <= 0x9F;
        if (byte >= 0x20 && byte != 0x7F && !c1) {
            out += shown[i];
            continue;
        }
        unsigned code = c1 ? static_cast<unsigned char>(shown[++i]) : byte;
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", code);
        out += escape;
    }
    return out;
}

namespace {

// Whether a folder's entry is scanned: a .csv or .txt file, or a link of that name whose target
// is gone (its own row says so). FIFOs, devices and folders are left out.
bool ScannedEntry(const fs::directory_entry& entry) {
    std::string extension = TextOf(entry.path().extension());
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension != ".csv" && extension != ".txt") return false;
    std::error_code failure;
    if (entry.is_regular_file(failure)) return true;
    return entry.is_symlink(failure) && !fs::exists(entry.path(), failure);
}

// The files to scan: every path given that is not a folder, and the scanned entries of every
// folder given, in name order.
std::vector<std::string> FilesOf(const std::vector<std::string>& paths, std::ostream& err) {
    std::vector<std::string> files;
    for (const std::string& path : paths) {
        std::error_code failure;
        if (!fs::is_directory(PathOf(path), failure)) {
            files.push_back(path);
            continue;
        }
        std::vector<std::string> inFolder;
        fs::directory_iterator it(PathOf(path), failure);
        for (fs::directory_iterator end; !failure && it != end; it.increment(failure)) {
            if (ScannedEntry(*it)) inFolder.push_back(TextOf(it->path()));
        }
        if (failure) {
            err << "wyx: cannot read the folder " << TableText(path) << ": " << failure.message() << "\n";
        }
        std::sort(inFolder.begin(), inFolder.end());
        files.insert(files.end(), inFolder.begin(), inFolder.end());
    }
    return files;
}

// The first line of a text, shortened for a table cell.
std::string FirstLine(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    if (line.size() > 300) line = line.substr(0, 300) + "...";
    return line;
}

// The session of one file with its bar file open, or with the fault that stopped it. A file
// whose header has a date but none of the columns of bars may hold ticks (date, time, price):
// it is opened again as such, and makes its bars as the replay of --ticks does.
std::unique_ptr<ReplaySession> OpenForScan(const std::string& file, const ReplayOptions& replay,
                                           const EntryPoints& linked) {
    ReplayOptions options = replay;
    options.barsPath = file;
    auto session = std::make_unique<ReplaySession>(options, linked);
    if (!session->ResolveInput() || session->OpenBarFile() ||
        session->Fault().input != BarFileProblem::NoPriceHeader) {
        return session;
    }
    options.barsPath.clear();
    options.ticksPath = file;
    session = std::make_unique<ReplaySession>(options, linked);
    if (session->ResolveInput()) session->OpenBarFile();
    return session;
}

}  // namespace

ReplayReport ReplayForScan(const std::string& file, const ReplayOptions& replay,
                           const EntryPoints& linked) {
    try {
        std::unique_ptr<ReplaySession> session = OpenForScan(file, replay, linked);
        if (session->ChooseCaller() && session->RunCalls()) session->CheckResults();
        return session->Report();
    } catch (const std::bad_alloc&) {
        ReplayReport report;
        report.fault.message = kReplayOutOfMemory;
        return report;
    }
}

ScanRow ScanRowOf(const std::string& file, const ReplayReport& report) {
    ScanRow row;
    row.file = file;
    row.symbol = report.symbol;
    row.ok = !report.fault.Any() && report.anyBar;
    if (!row.ok) {
        row.error = report.fault.Any() ? FirstLine(report.fault.message) : "no bar";
        return row;
    }
    const Bar& bar = report.last.values;
    row.date = bar.date;
    row.time = bar.time;
    row.produced = report.outcome.Produced();
    const Outcome& outcome = report.outcome;
    if (row.produced) {
        row.level = outcome.Output(kSlotLevel);
        row.strength = outcome.Output(kSlotStrength);
        row.runCount = outcome.Output(kSlotRunCount);
        row.direction = outcome.Output(kSlotDirection);
        row.colour = FormatHexColour(ToColourValue(outcome.Output(kSlotBarColour)));
    }
    return row;
}

namespace {

#ifndef _WIN32
// A row through a pipe: fields separated by tabs, texts without tabs or line ends.
std::string Encode(const ScanRow& row) {
    auto clean = [](std::string text) {
        for (char& c : text) {
            if (c == '\t' || c == '\n' || c == '\r') c = ' ';
        }
        return text;
    };
    std::ostringstream text;
    text << row.ok << '\t' << clean(row.error) << '\t' << clean(row.symbol) << '\t' << row.date
         << '\t' << row.time << '\t' << row.produced << '\t' << FloatText(row.level) << '\t'
         << FloatText(row.strength) << '\t' << FloatText(row.runCount) << '\t'
         << FloatText(row.direction) << '\t' << row.colour;
    return text.str();
}

ScanRow Decode(const std::string& file, const std::string& text) {
    ScanRow row;
    row.file = file;
    std::vector<std::string> fields;
    std::istringstream in(text);
    for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
    if (fields.size() < 10) {
        row.error = "the replay ended without an answer";
        return row;
    }
    fields.resize(11);
    row.ok = fields[0] == "1";
    row.error = fields[1];
    row.symbol = fields[2];
    row.date = std::atoi(fields[3].c_str());
    row.time = std::atoi(fields[4].c_str());
    row.produced = fields[5] == "1";
    row.level = std::strtof(fields[6].c_str(), nullptr);
    row.strength = std::strtof(fields[7].c_str(), nullptr);
    row.runCount = std::strtof(fields[8].c_str(), nullptr);
    row.direction = std::strtof(fields[9].c_str(), nullptr);
    row.colour = fields[10];
    return row;
}

struct Child {
    pid_t pid = -1;
    int pipe = -1;
    std::size_t index = 0;
    std::string text;
};

// Replays every file in a child process of its own, at most jobs at once.
std::vector<ScanRow> ScanInChildren(const std::vector<std::string>& files, const ScanOptions& options,
                                    const EntryPoints& linked) {
    std::vector<ScanRow> rows(files.size());
    std::map<pid_t, Child> running;
    std::size_t next = 0;
    unsigned jobs = options.jobs == 0 ? ProcessorCount() : options.jobs;
    auto finish = [&](pid_t pid, int status) {
        Child& child = running[pid];
        char buffer[4096];
        for (ssize_t n; (n = read(child.pipe, buffer, sizeof buffer)) > 0;) child.text.append(buffer, n);
        close(child.pipe);
        ScanRow row = Decode(files[child.index], child.text);
        if (child.text.empty()) {
            row.error = WIFSIGNALED(status) ? "the replay ended on signal " + std::to_string(WTERMSIG(status))
                                            : "the replay ended without an answer";
        }
        rows[child.index] = row;
        running.erase(pid);
    };
    std::cout.flush();
    std::cerr.flush();
    while (next < files.size() || !running.empty()) {
        while (next < files.size() && running.size() < jobs) {
            std::string refused;
            if (!CheckRegularFile(files[next], refused)) {
                // Opened without waiting: a FIFO or device would hold its reader, and the scan.
                rows[next].file = files[next];
                rows[next].error = "cannot open " + files[next] + ": " + refused;
                ++next;
                continue;
            }
            int ends[2];
            if (pipe(ends) != 0) {
                // Out of descriptors: wait for a running child to give its back; with none
                // running the file cannot be scanned at all.
                if (!running.empty()) break;
                rows[next].file = files[next];
                rows[next].error = "cannot start a process for it: " + ErrorText(errno);
                ++next;
                continue;
            }
            pid_t pid = fork();
            if (pid == 0) {
                close(ends[0]);
                ScanRow row =
                    ScanRowOf(files[next], ReplayForScan(files[next], options.replay, linked));
                std::string text = Encode(row);
                std::size_t done = 0;
                while (done < text.size()) {
                    ssize_t n = write(ends[1], text.data() + done, text.size() - done);
                    if (n <= 0) break;
                    done += static_cast<std::size_t>(n);
                }
                _exit(0);
            }
            close(ends[1]);
            if (pid < 0) {
                close(ends[0]);
                rows[next].file = files[next];
                rows[next].error = "cannot start a process for it";
                ++next;
                continue;
            }
            running[pid] = Child{pid, ends[0], next, {}};
            ++next;
        }
        if (running.empty()) continue;
        // A child's answer is one short line, which the pipe holds until the child is reaped.
        int status = 0;
        pid_t pid = waitpid(-1, &status, 0);
        if (pid > 0 && running.count(pid) != 0) finish(pid, status);
    }
    return rows;
}
#endif

std::string Number(float value) { return FloatText(value); }

// JSON has no NaN nor infinity: a number that is not finite is null.
std::string JsonNumber(float value) { return std::isfinite(value) ? FloatText(value) : "null"; }

std::string When(const ScanRow& row) {
    if (row.date == 0) return "";
    return row.time != 0 ? FormatDate(row.date) + " " + FormatTime(row.time) : FormatDate(row.date);
}

}  // namespace

void PrintScanRows(const std::vector<ScanRow>& rows, const std::string& format, std::ostream& out) {
    if (format == "json") {
        out << "[";
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const ScanRow& r = rows[i];
            out << (i == 0 ? "\n" : ",\n") << "  {\"file\": " << JsonString(r.file)
                << ", \"symbol\": " << JsonString(r.symbol);
            if (!r.ok) {
                out << ", \"error\": " << JsonString(r.error) << "}";
                continue;
            }
            out << ", \"last\": " << JsonString(When(r));
            if (r.produced) {
                out << ", \"level\": " << JsonNumber(r.level) << ", \"strength\": "
                    << JsonNumber(r.strength) << ", \"run_count\": " << JsonNumber(r.runCount)
                    << ", \"direction\": " << JsonNumber(r.direction) << ", \"colour\": " << JsonString(r.colour);
            } else {
                out << ", \"level\": null";
            }
            out << "}";
        }
        out << "\n]\n";
        return;
    }
    std::vector<std::vector<std::string>> table;
    table.push_back({"symbol", "last", "level", "strength", "run_count", "direction", "colour", "error"});
    for (const ScanRow& r : rows) {
        if (!r.ok) {
            table.push_back({r.symbol.empty() ? TextOf(PathOf(r.file).stem()) : r.symbol, "", "", "", "", "", "", r.error});
        } else if (!r.produced) {
            table.push_back({r.symbol, When(r), "", "", "", "", "", "no result yet"});
        } else {
            table.push_back({r.symbol, When(r), Number(r.level), Number(r.strength),
                             Number(r.runCount), Number(r.direction), r.colour, ""});
        }
    }
    if (format == "csv") {
        for (const auto& line : table) {
            for (std::size_t i = 0; i < line.size(); ++i) out << (i ? "," : "") << CsvField(line[i]);
            out << "\n";
        }
        return;
    }
    std::vector<std::size_t> widths(table[0].size(), 0);
    for (auto& line : table) {
        for (std::string& cell : line) cell = TableText(cell);
        for (std::size_t i = 0; i < line.size(); ++i) widths[i] = std::max(widths[i], line[i].size());
    }
    for (const auto& line : table) {
        std::string text;
        for (std::size_t i = 0; i < line.size(); ++i) {
            bool number = i >= 2 && i <= 5;
            std::string pad(widths[i] - line[i].size(), ' ');
            text += (i ? "  " : "") + (number ? pad + line[i] : line[i] + (i + 1 < line.size() ? pad : ""));
        }
        out << text.substr(0, text.find_last_not_of(' ') + 1) << "\n";
    }
}

int RunScanCommand(const ScanOptions& options, const EntryPoints& linked, std::ostream& out,
                   std::ostream& err) {
    std::string error;
    if (!options.replay.timeZone.empty() && FindTimeZone(options.replay.timeZone, error) == nullptr) {
        err << "wyx: " << error << "\n";
        return 1;
    }
    std::vector<std::string> files = FilesOf(options.paths, err);
    if (files.empty()) {
        err << "wyx: no files to scan (a folder's .csv and .txt files are scanned)\n";
        return 1;
    }
#ifdef _WIN32
    (void)linked;
    (void)out;
    err << "wyx: the screener runs each file in a process of its own, which this Windows build "
           "cannot start; replay the files one by one\n";
    return 1;
#else
    std::vector<ScanRow> rows = ScanInChildren(files, options, linked);
    if (options.sort == "level") {
        std::stable_sort(rows.begin(), rows.end(), [](const ScanRow& a, const ScanRow& b) {
            auto key = [](const ScanRow& r) {
                return !r.ok ? -3.0f : !r.produced ? -2.0f : 0.0f;
            };
            if (key(a) != key(b)) return key(a) > key(b);
            if (a.level != b.level) return a.level > b.level;
            return a.strength > b.strength;
        });
    } else if (options.sort == "symbol") {
        std::stable_sort(rows.begin(), rows.end(),
                         [](const ScanRow& a, const ScanRow& b) { return a.symbol < b.symbol; });
    }
    PrintScanRows(rows, options.format, out);
    bool anyFailed = std::any_of(rows.begin(), rows.end(), [](const ScanRow& r) { return !r.ok; });
    return anyFailed ? 3 : 0;
#endif
}

}  // namespace wyx
