// Settings files on POSIX: a document of sections and keys, read whole, changed line by line
// and written back in one rename.
//
//   Trim, Valid*                names as the profile functions take them (SameProfileName compares)
//   Line, Parse, Locate         the document's lines, and where a key or its section stands
//   ResolveTarget, TempName,    the file a write replaces (through links), its temporary files,
//   RemoveDeadWritersFiles      and those left by writers that died
//   IniFile::Read               the document from its file, with the file's stamp
//   IniFile::Find, Set,         a value found, changed or added, keeping the document's lines
//   AppendLine
//   IniFile::Write, WriteAll    a temporary file beside the target, renamed over it
#include "platform/posix_ini.h"
#include "platform/posix_internal.h"
#include "platform/profile_lookup.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace platform::posix {
namespace {

constexpr std::string_view kBlanks = " \t";
// A byte-order mark left by editors at the head of a file; not part of the first line's text.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view Trim(std::string_view text) {
    std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    std::size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

bool ValidSection(std::string_view section) {
    return !HasLineBreak(section) && section.find(']') == std::string_view::npos;
}

bool ValidKey(std::string_view key) {
    if (key.empty() || HasLineBreak(key) || key.find('=') != std::string_view::npos) return false;
    return key[0] != '[' && key[0] != ';' && key[0] != '#';
}

// One line of the document: its text runs from begin to end (without CR LF or LF), the next
// line starts at next.
struct Line {
    std::size_t begin;
    std::size_t end;
    std::size_t next;
};

Line LineAt(const std::string& text, std::size_t pos) {
    std::size_t lf = text.find('\n', pos);
    std::size_t end = lf == std::string::npos ? text.size() : lf;
    std::size_t next = lf == std::string::npos ? text.size() : lf + 1;
    if (end > pos && text[end - 1] == '\r') --end;
    return {pos, end, next};
}

enum class Kind { kOther, kSection, kEntry };

struct Parsed {
    Kind kind = Kind::kOther;
    std::string_view name;
    std::string_view value;
    std::size_t valueBegin = 0;  // offset in the document where the value's text starts
};

Parsed Parse(const std::string& text, const Line& line) {
    std::string_view content(text.data() + line.begin, line.end - line.begin);
    if (line.begin == 0 && content.starts_with(kByteOrderMark)) content.remove_prefix(kByteOrderMark.size());
    std::size_t first = content.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    content.remove_prefix(first);
    Parsed parsed;
    if (content[0] == ';' || content[0] == '#') return parsed;
    if (content[0] == '[') {
        std::string_view inner = content.substr(1);
        parsed.kind = Kind::kSection;
        parsed.name = Trim(inner.substr(0, inner.find(']')));
        return parsed;
    }
    std::size_t equals = content.find('=');
    if (equals == std::string_view::npos) return parsed;
    std::string_view rest = content.substr(equals + 1);
    std::size_t lead = rest.find_first_not_of(kBlanks);
    if (lead == std::string_view::npos) lead = rest.size();
    parsed.kind = Kind::kEntry;
    parsed.name = Trim(content.substr(0, equals));
    parsed.value = Trim(rest.substr(lead));
    parsed.valueBegin = static_cast<std::size_t>(rest.data() + lead - text.data());
    return parsed;
}

// Where a key stands in the document, and where a new entry of its section would go.
struct Location {
    bool sectionFound = false;
    Line lastOfSection{};  // header or last entry line of the first section of that name
    bool entryFound = false;
    Line entryLine{};
    Parsed entry;
};

Location Locate(const std::string& text, std::string_view section, std::string_view key) {
    Location where;
    bool inMatching = false;  // below a header of that name
    bool inFirst = false;     // below the first header of that name
    for (std::size_t pos = 0; pos < text.size();) {
        Line line = LineAt(text, pos);
        pos = line.next;
        Parsed parsed = Parse(text, line);
        if (parsed.kind == Kind::kSection) {
            inMatching = SameProfileName(parsed.name, section);
            inFirst = inMatching && !where.sectionFound;
            if (inFirst) {
                where.sectionFound = true;
                where.lastOfSection = line;
            }
        } else if (parsed.kind == Kind::kEntry && inMatching) {
            if (inFirst) where.lastOfSection = line;
            if (!key.empty() && SameProfileName(parsed.name, key)) {
                where.entryFound = true;
                where.entryLine = line;
                where.entry = parsed;
                return where;
            }
        }
    }
    return where;
}

// The document's line end: that of its first line, LF for a document without any.
std::string_view LineEndOf(const std::string& text) {
    std::size_t lf = text.find('\n');
    if (lf != std::string::npos && lf > 0 && text[lf - 1] == '\r') return "\r\n";
    return "\n";
}

bool EndsLine(const std::string& text) { return text.empty() || text.back() == '\n'; }

// The file that a write must replace: path itself, or, when path is a symbolic link, the file
// it leads to (followed link by link, a relative target taken from the link's own folder), so
// that the link stays and its target is replaced, whether that exists yet or not. Empty for a
// chain of links that does not end.
std::string ResolveTarget(const char* path) {
    constexpr int kMaxLinks = 40;
    std::string target = path;
    std::vector<char> link(4096);
    for (int hop = 0; hop < kMaxLinks; ++hop) {
        struct stat info {};
        if (lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return target;
        ssize_t n = readlink(target.c_str(), link.data(), link.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= link.size()) return {};
        std::string next(link.data(), static_cast<std::size_t>(n));
        if (next[0] != '/') {
            std::size_t slash = target.rfind('/');
            next = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + next;
        }
        target = next;
    }
    return {};
}

// The temporary file names of a write to target: "<target>.<pid>-<n>.tmp".
std::string TempName(const std::string& target, long pid, unsigned n) {
    return target + "." + std::to_string(pid) + "-" + std::to_string(n) + ".tmp";
}

// The process id of a temporary file name of target's ("<name>.<pid>-<n>.tmp", digits only),
// or 0 when name is no such name.
long TempOwner(std::string_view name, std::string_view base) {
    if (!name.starts_with(base) || name.size() <= base.size() || name[base.size()] != '.') return 0;
    std::string_view rest = name.substr(base.size() + 1);
    if (!rest.ends_with(".tmp")) return 0;
    rest.remove_suffix(4);
    std::size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash > 9 || dash + 1 == rest.size()) return 0;
    auto digits = [](std::string_view t) { return t.find_first_not_of("0123456789") == std::string_view::npos; };
    if (!digits(rest.substr(0, dash)) || !digits(rest.substr(dash + 1))) return 0;
    return std::stol(std::string(rest.substr(0, dash)));
}

// Removes the temporary files that writers of target left when they died before renaming them:
// only names of that exact pattern, and only those of a process that is gone.
void RemoveDeadWritersFiles(const std::string& target) {
    std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash == 0 ? 1 : slash);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    DIR* entries = opendir(folder.c_str());
    if (entries == nullptr) return;
    const long self = static_cast<long>(getpid());
    while (const dirent* entry = readdir(entries)) {
        const long owner = TempOwner(entry->d_name, base);
        if (owner <= 0 || owner == self) continue;
        if (kill(static_cast<pid_t>(owner), 0) == 0 || errno != ESRCH) continue;
        unlinkat(dirfd(entries), entry->d_name, 0);
    }
    closedir(entries);
}

}  // namespace

namespace {

IniFile::Stamp StampOf(const struct stat& info) {
    return {static_cast<unsigned long long>(info.st_dev), static_cast<unsigned long long>(info.st_ino),
            static_cast<long long>(info.st_size), static_cast<long long>(info.st_mtim.tv_sec),
            static_cast<long>(info.st_mtim.tv_nsec)};
}

}  // namespace

IniFile::Load IniFile::Read(const char* path, std::size_t maxBytes) {
    text_.clear();
    changed_ = false;
    stamp_ = Stamp{};
    // Opening never waits: a named pipe would otherwise block until a writer comes, and a
    // terminal must not become the process's own. Anything but a regular file is unreadable.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return errno == ENOENT ? Load::kMissing : Load::kFailed;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<unsigned long long>(info.st_size) > maxBytes) {
        close(fd);
        return Load::kFailed;
    }
    stamp_ = StampOf(info);
    text_.reserve(static_cast<std::size_t>(info.st_size));
    char chunk[65536];
    bool whole = true;
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n == 0) break;
        if (n < 0 && errno == EINTR) continue;
        // A failed read, or a file grown past the limit while it was read.
        if (n < 0 || text_.size() + static_cast<std::size_t>(n) > maxBytes) {
            whole = false;
            break;
        }
        text_.append(chunk, static_cast<std::size_t>(n));
    }
    close(fd);
    if (!whole) {
        text_.clear();
        stamp_ = Stamp{};
        return Load::kFailed;
    }
    return Load::kRead;
}

bool IniFile::Find(std::string_view section, std::string_view key, std::string_view* value) const {
    key = Trim(key);
    if (key.empty()) return false;
    Location where = Locate(text_, Trim(section), key);
    if (!where.entryFound) return false;
    *value = where.entry.value;
    return true;
}

bool IniFile::HasSection(std::string_view section) const {
    return Locate(text_, Trim(section), {}).sectionFound;
}

bool IniFile::Set(std::string_view section, std::string_view key, std::string_view value) {
    section = Trim(section);
    key = Trim(key);
    if (!ValidSection(section) || !ValidKey(key) || HasLineBreak(value)) return false;
    Location where = Locate(text_, section, key);
    if (where.entryFound) {
        // Keep the key and the blanks before the value as written; replace the value's text.
        const std::size_t length = where.entryLine.end - where.entry.valueBegin;
        if (std::string_view(text_).substr(where.entry.valueBegin, length) == value) return true;
        text_.replace(where.entry.valueBegin, length, value);
        changed_ = true;
        return true;
    }
    changed_ = true;
    std::string entry;
    if (where.sectionFound) {
        const Line& last = where.lastOfSection;
        std::string_view ending(text_.data() + last.end, last.next - last.end);
        std::string_view eol = ending.find('\n') != std::string_view::npos ? ending : LineEndOf(text_);
        if (!EndsLine(text_) && last.next == text_.size()) entry += eol;
        entry.append(key).append("=").append(value).append(eol);
        text_.insert(last.next, entry);
        return true;
    }
    std::string_view eol = LineEndOf(text_);
    if (!EndsLine(text_)) entry += eol;
    entry.append("[").append(section).append("]").append(eol);
    entry.append(key).append("=").append(value).append(eol);
    text_ += entry;
    return true;
}

bool IniFile::AppendLine(std::string_view line) {
    if (HasLineBreak(line)) return false;
    std::string_view eol = LineEndOf(text_);
    if (!EndsLine(text_)) text_ += eol;
    text_.append(line).append(eol);
    changed_ = true;
    return true;
}

bool IniFile::Write(const char* path) {
    static unsigned counter = 0;
    const std::string target = ResolveTarget(path);
    if (target.empty()) return false;
    struct stat old {};
    bool exists = stat(target.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) return false;
    RemoveDeadWritersFiles(target);

    // The new bytes go to a file of their own in the target's folder, so that the rename is
    // atomic.
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = TempName(target, static_cast<long>(getpid()), counter++);
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    bool ok = true;
    if (exists) {
        ok = fchmod(fd, old.st_mode & 07777) == 0;
        // Another owner's file keeps its owner where we may give it back; failing that is harmless.
        if (fchown(fd, old.st_uid, old.st_gid) != 0) {
        }
    }
    ok = ok && WriteAll(fd, text_.data(), text_.size()) && fsync(fd) == 0;
    struct stat written {};
    ok = ok && fstat(fd, &written) == 0;
    ok = (close(fd) == 0) && ok;
    ok = ok && rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        unlink(temp.c_str());
        return false;
    }
    stamp_ = StampOf(written);
    return true;
}

bool WriteAll(int fd, const void* data, std::size_t n) {
    const char* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < n) {
        ssize_t written = write(fd, bytes + done, n - done);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace platform::posix
