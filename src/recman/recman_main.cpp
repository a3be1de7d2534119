// recman: handles the record manager's data files from the command line. Creates a file from
// a dictionary, writes dictionaries, shows statistics, loads and dumps records, sets owner
// names, checks a file, and holds locks as another program of the suite would.
#include "platform/codepage.h"
#include "platform/system.h"
#include "recman/btrcall.h"
#include "recman/filedef.h"
#include "recman/locator.h"
#include "recman/locks.h"
#include "recman/pgstore.h"
#include "recman/status.h"
#include "recman/store.h"
#include "recman/unload.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace recman;

namespace {

const char* kUsage =
    "usage: recman COMMAND ARGUMENTS [--owner NAME]\n"
    "       recman --help | --version\n"
    "\n"
    "  create FILE DICT.xdf [--replace]   create a data file from a dictionary\n"
    "  dict DICT.xdf --record LENGTH [--page SIZE] [--variable] --key SEGMENTS ...\n"
    "                       [--acs upper|MAPFILE]\n"
    "                                     write a dictionary from a key description\n"
    "  stat FILE                          show the file's specification and counts\n"
    "  load FILE [--hex]                  insert records read from standard input: raw\n"
    "                                     records of the record length, or one record per\n"
    "                                     line in hexadecimal with --hex\n"
    "  load FILE --unload SAVEFILE        insert the records of an unload file of the\n"
    "                                     original record manager, all or none\n"
    "  dump FILE [--key N] [--hex | --unload]\n"
    "                                     write the records in the order of key N (0), or\n"
    "                                     in position order with --key -1; as an unload\n"
    "                                     file with --unload\n"
    "  import-installation DIR [--owner NAME [--mode M]] [--replace]\n"
    "                                     make DIR/DADES/NAME.dat from DIR/ddf/NAME.xdf and\n"
    "                                     the unload file DIR/DADES/NAME.unl, for each\n"
    "                                     dictionary that has one; protect them with NAME\n"
    "  owner FILE NAME [--mode M]         protect the file with an owner name (M 0-3)\n"
    "  owner FILE --clear                 remove the owner name (give it with --owner)\n"
    "  lock FILE (--position P | --key N:VALUE | --file | --exclusive) --hold SECONDS\n"
    "                                     hold a record, the whole file or an exclusive\n"
    "                                     open for that long; prints \"locked\" once held.\n"
    "                                     VALUE is text (blank-filled) or hex:DIGITS\n"
    "  check FILE                         check the file's integrity\n"
    "  move FILE CONNECTION [--table NAME]\n"
    "                                     move a local file to a database server: copy it,\n"
    "                                     verify the copy, put a server file (locator) in\n"
    "                                     its place and keep the old file as FILE.local\n"
    "  move FILE --local                  move a server file back into a local file, keeping\n"
    "                                     the locator as FILE.server\n"
    "\n"
    "SEGMENTS: POS:LEN[:ATTR...] joined by '+' for a key of several segments. ATTR: dup mod\n"
    "bin desc alt nocase acs=N null=HH anynull=HH, or a type: string integer float date\n"
    "time decimal money logical lstring zstring unsigned autoinc.\n"
    "Paths are system path texts (\"\\\" works as a separator).\n";

struct Options {
    std::vector<std::string> words; // arguments that are not options
    std::string owner;
    bool hex = false, replace = false, variable = false, clear = false, fileLock = false,
         exclusive = false, local = false;
    std::string table;      // --table of move
    std::string unload;     // --unload SAVEFILE of load
    bool unloadOut = false; // --unload of dump
    int key = 0;
    bool keyGiven = false;
    std::vector<std::string> keys; // --key of dict
    std::string keyLock;           // --key N:VALUE of lock
    long position = 0;
    long hold = 0, record = 0, page = 4096, mode = 0;
    std::vector<std::string> acs;
};

// A failure ends the command: main reports it, closes every data file and exits with 1. It
// travels as an exception so that everything the command holds is released on the way.
struct ToolFailure {
    std::string message;
};

[[noreturn]] void Fail(const std::string& message) {
    throw ToolFailure{message};
}

// The name of what standard output writes to, for messages: the file's path when it is one.
std::string OutputName() {
    char target[4096];
    const ssize_t n = ::readlink("/proc/self/fd/1", target, sizeof target - 1);
    if (n > 0 && target[0] == '/') return std::string(target, static_cast<size_t>(n));
    return "standard output";
}

[[noreturn]] void FailOutput() {
    Fail(OutputName() + ": cannot write: " + std::strerror(errno));
}

std::string SystemPath(const std::string& argument);

// For a server file, what went wrong in words: the locator's fault, or the server's message.
std::string ServerDetail(const std::string& file) {
    Locator locator;
    bool isLocator = false;
    std::string error;
    ReadLocator(platform::NativePath(SystemPath(file)), locator, isLocator, &error);
    if (!isLocator) return {};
    if (!error.empty()) return " - " + error;
    const std::string& server = LastServerError();
    if (server.empty()) return {};
    std::string oneLine = server;
    for (char& c : oneLine)
        if (c == '\n') c = ' ';
    return " - server file (" + locator.table + "): " + oneLine;
}

// "FILE: WHAT: status in words (n)", with the server's reason for a server file.
std::string StatusMessage(const std::string& file, int16_t status, const std::string& what = {}) {
    std::string detail;
    if (status != kEndOfFile && status != kKeyNotFound && status != kDuplicateKey)
        detail = ServerDetail(file);
    return file + ": " + (what.empty() ? "" : what + ": ") + StatusText(status) + detail;
}

[[noreturn]] void FailStatus(const std::string& file, int16_t status,
                             const std::string& what = {}) {
    Fail(StatusMessage(file, status, what));
}

long Number(const std::string& text, const char* what) {
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 0);
    if (text.empty() || *end) Fail(std::string("not a number for ") + what + ": " + text);
    return v;
}

// A handle on one open data file.
struct DataFile {
    uint8_t block[kPositionBlockSize] = {};
    std::string name;
    int16_t Call(int16_t op, void* data, int32_t* length, void* key, uint8_t keyLength,
                 int8_t keyNumber) {
        return BTRCALL(op, block, data, length, key, keyLength, keyNumber);
    }
};

// Closes a data file; a close that fails (the last writes could not be kept) fails the command.
void CloseDataFile(DataFile& f) {
    if (int16_t st = f.Call(kOpClose, nullptr, nullptr, nullptr, 0, 0))
        FailStatus(f.name, st, "close");
}

std::string SystemPath(const std::string& argument) {
    return platform::Utf8ToCp850(argument);
}

void OpenFile(DataFile& f, const std::string& name, const std::string& owner, int8_t mode) {
    f.name = name;
    std::string path = SystemPath(name);
    if (path.size() > 255) Fail(name + ": path too long");
    std::string ownerBuf = owner;
    ownerBuf.push_back('\0');
    int32_t length = static_cast<int32_t>(ownerBuf.size());
    int16_t st = BTRCALL(kOpOpen, f.block, ownerBuf.data(), &length, path.data(),
                         static_cast<uint8_t>(path.size()), mode);
    if (st) FailStatus(name, st, "open");
}

std::vector<uint8_t> ReadStat(DataFile& f) {
    std::vector<uint8_t> stat(65536, ' ');
    int32_t length = static_cast<int32_t>(stat.size());
    char key[256] = {};
    int16_t st = f.Call(kOpStat, stat.data(), &length, key, 255, 0);
    if (st) FailStatus(f.name, st, "stat");
    stat.resize(static_cast<size_t>(length));
    return stat;
}

uint16_t Get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t Get32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

std::string Hex(const uint8_t* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * n);
    for (size_t i = 0; i < n; ++i) {
        out.push_back(digits[p[i] >> 4]);
        out.push_back(digits[p[i] & 15]);
    }
    return out;
}

bool ParseHex(const std::string& text, std::string& out) {
    out.clear();
    int high = -1;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r') continue;
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            return false;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<char>((high << 4) | v));
            high = -1;
        }
    }
    return high < 0;
}

// ---- create, dict ----

// Creates a data file from a dictionary: two bytes of length, then the creation block.
void CreateFromDictionary(const std::string& file, const std::string& dictionary, bool replace) {
    platform::FileHandle dict = platform::OpenShared(SystemPath(dictionary));
    if (!dict) Fail(dictionary + ": cannot read the dictionary");
    std::vector<uint8_t> bytes;
    int c;
    while ((c = std::fgetc(dict.get())) != EOF)
        bytes.push_back(static_cast<uint8_t>(c));
    size_t length = bytes.size() >= 2 ? Get16(bytes.data()) : 0;
    std::vector<uint8_t> spec(std::max<size_t>(1536, length), ' ');
    for (size_t i = 0; i < length && i + 2 < bytes.size(); ++i)
        spec[i] = bytes[i + 2];
    std::string path = SystemPath(file);
    if (path.size() > 255) Fail(file + ": path too long");
    int32_t dataLength = static_cast<int32_t>(spec.size());
    uint8_t block[kPositionBlockSize] = {};
    int16_t st =
        BTRCALL(kOpCreate, block, spec.data(), &dataLength, path.data(),
                static_cast<uint8_t>(path.size()), replace ? kCreateReplace : kCreateNoReplace);
    if (st) FailStatus(file, st, "create");
}

int Create(const Options& o) {
    if (o.words.size() != 2) Fail("create needs FILE and DICT.xdf");
    CreateFromDictionary(o.words[0], o.words[1], o.replace);
    return 0;
}

void Put16(std::string& s, size_t at, uint16_t v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8);
}

std::array<uint8_t, 256> UpperMap() {
    std::array<uint8_t, 256> map;
    for (int i = 0; i < 256; ++i)
        map[i] = static_cast<uint8_t>(i);
    for (int c = 'a'; c <= 'z'; ++c)
        map[c] = static_cast<uint8_t>(c - 32);
    // Code page 850 letters with accents sort with their plain capital.
    const struct {
        const char* bytes;
        char base;
    } groups[] = {
        {"\x85\xA0\x83\x84\xB7\xB5\xB6\x8E\xC6\xC7", 'A'},
        {"\x8A\x82\x88\x89\xD4\x90\xD2\xD3", 'E'},
        {"\x8D\xA1\x8C\x8B\xDE\xD6\xD7\xD8", 'I'},
        {"\x95\xA2\x93\x94\xE3\xE0\xE2\x99\xE4\xE5", 'O'},
        {"\x97\xA3\x96\x81\xEB\xE9\xEA\x9A", 'U'},
        {"\x87\x80", 'C'},
        {"\xA4\xA5", 'N'},
    };
    for (const auto& g : groups)
        for (const char* p = g.bytes; *p; ++p)
            map[static_cast<uint8_t>(*p)] = g.base;
    return map;
}

int Dict(const Options& o) {
    if (o.words.size() != 1) Fail("dict needs the dictionary file to write");
    if (o.record <= 0) Fail("dict needs --record LENGTH");
    struct Seg {
        uint16_t pos = 0, len = 0, flags = 0;
        uint8_t type = 0, nullByte = 0, acs = 0;
    };
    std::vector<std::vector<Seg>> keys;
    for (const std::string& desc : o.keys) {
        std::vector<Seg> segs;
        uint16_t keyWide = 0;
        uint8_t keyNull = 0;
        size_t start = 0;
        while (start <= desc.size()) {
            size_t plus = desc.find('+', start);
            if (plus == std::string::npos) plus = desc.size();
            std::string part = desc.substr(start, plus - start);
            start = plus + 1;
            std::vector<std::string> fields;
            size_t f = 0;
            while (f <= part.size()) {
                size_t colon = part.find(':', f);
                if (colon == std::string::npos) colon = part.size();
                fields.push_back(part.substr(f, colon - f));
                f = colon + 1;
            }
            if (fields.size() < 2) Fail("key segment needs POS:LEN: " + part);
            Seg s;
            s.pos = static_cast<uint16_t>(Number(fields[0], "key position"));
            s.len = static_cast<uint16_t>(Number(fields[1], "key length"));
            static const struct {
                const char* name;
                uint8_t type;
            } types[] = {{"string", kTypeString},     {"integer", kTypeInteger},
                         {"float", kTypeFloat},       {"date", kTypeDate},
                         {"time", kTypeTime},         {"decimal", kTypeDecimal},
                         {"money", kTypeMoney},       {"logical", kTypeLogical},
                         {"lstring", kTypeLString},   {"zstring", kTypeZString},
                         {"unsigned", kTypeUnsigned}, {"autoinc", kTypeAutoIncrement}};
            for (size_t i = 2; i < fields.size(); ++i) {
                const std::string& a = fields[i];
                bool typed = false;
                for (const auto& t : types)
                    if (a == t.name) {
                        s.flags |= kKeyExtType;
                        s.type = t.type;
                        typed = true;
                    }
                if (typed) continue;
                if (a == "dup")
                    keyWide |= kKeyDup;
                else if (a == "mod")
                    keyWide |= kKeyMod;
                else if (a == "bin")
                    s.flags |= kKeyBinary;
                else if (a == "desc")
                    s.flags |= kKeyDescending;
                else if (a == "alt")
                    s.flags |= kKeyAlt;
                else if (a == "nocase")
                    s.flags |= kKeyNoCase;
                else if (a.rfind("acs=", 0) == 0) {
                    s.flags |= kKeyAlt | kKeyNoCase;
                    s.acs = static_cast<uint8_t>(Number(a.substr(4), "acs number"));
                } else if (a.rfind("null", 0) == 0 || a.rfind("anynull", 0) == 0) {
                    bool any = a[0] == 'a';
                    keyWide |= any ? kKeyNullAny : kKeyNullAll;
                    size_t eq = a.find('=');
                    keyNull =
                        eq == std::string::npos
                            ? 0
                            : static_cast<uint8_t>(std::strtol(a.c_str() + eq + 1, nullptr, 16));
                } else {
                    Fail("unknown key attribute: " + a);
                }
            }
            segs.push_back(s);
        }
        for (size_t i = 0; i < segs.size(); ++i) {
            segs[i].flags |= keyWide;
            segs[i].nullByte = keyNull;
            if (i + 1 < segs.size()) segs[i].flags |= kKeySegmented;
        }
        keys.push_back(segs);
    }
    std::string spec(16, '\0');
    Put16(spec, 0, static_cast<uint16_t>(o.record));
    Put16(spec, 2, static_cast<uint16_t>(o.page));
    Put16(spec, 4, static_cast<uint16_t>(keys.size()));
    Put16(spec, 10, o.variable ? kFileVariable : 0);
    for (const auto& segs : keys)
        for (const Seg& s : segs) {
            std::string b(16, '\0');
            Put16(b, 0, s.pos);
            Put16(b, 2, s.len);
            Put16(b, 4, s.flags);
            b[10] = static_cast<char>(s.type);
            b[11] = static_cast<char>(s.nullByte);
            b[15] = static_cast<char>(s.acs);
            spec += b;
        }
    for (const std::string& a : o.acs) {
        std::string block(kAcsBlockSize, '\0');
        block[0] = static_cast<char>(0xAC);
        std::array<uint8_t, 256> map{};
        std::string name;
        if (a == "upper") {
            map = UpperMap();
            name = "UPPER";
        } else {
            platform::FileHandle in = platform::OpenShared(SystemPath(a));
            if (!in) Fail(a + ": cannot read the collating sequence");
            uint8_t raw[kAcsBlockSize];
            size_t n = std::fread(raw, 1, sizeof raw, in.get());
            if (n == kAcsBlockSize && raw[0] == 0xAC) {
                block.assign(reinterpret_cast<char*>(raw), kAcsBlockSize);
                spec += block;
                continue;
            }
            if (n != 256) Fail(a + ": a collating sequence is 256 bytes (or a 265-byte block)");
            std::copy(raw, raw + 256, map.begin());
            name = "CUSTOM";
        }
        for (size_t i = 0; i < name.size() && i < 8; ++i)
            block[1 + i] = name[i];
        std::copy(map.begin(), map.end(), block.begin() + 9);
        spec += block;
    }
    FileSpec parsed;
    if (int16_t st =
            ParseFileSpec(reinterpret_cast<const uint8_t*>(spec.data()), spec.size(), parsed))
        Fail("the description is not a valid file: " + StatusText(st));
    if (spec.size() > 1536) Fail("the creation block is longer than 1536 bytes");
    platform::FileHandle out = platform::OpenCreate(SystemPath(o.words[0]));
    if (!out) Fail(o.words[0] + ": cannot write");
    uint8_t len[2] = {static_cast<uint8_t>(spec.size() & 0xFF),
                      static_cast<uint8_t>(spec.size() >> 8)};
    const bool written = std::fwrite(len, 1, 2, out.get()) == 2 &&
                         std::fwrite(spec.data(), 1, spec.size(), out.get()) == spec.size();
    if (!platform::FinishWrittenFile(out, written))
        Fail(o.words[0] + ": cannot write: " + std::strerror(errno));
    return 0;
}

// ---- stat ----

int Stat(const Options& o) {
    if (o.words.size() != 1) Fail("stat needs FILE");
    DataFile f;
    OpenFile(f, o.words[0], o.owner, kOpenReadOnly);
    std::vector<uint8_t> s = ReadStat(f);
    FileSpec spec;
    int16_t st = ParseFileSpec(s.data(), s.size(), spec);
    if (st) FailStatus(f.name, st, "statistics");
    std::printf(
        "file: %s\nrecord length: %u\npage size: %u\nflags: 0x%04x%s\nrecords: %u\nkeys: %zu\n",
        f.name.c_str(), spec.recordLength, spec.pageSize, spec.flags,
        spec.variable() ? " (variable length)" : "", Get32(&s[6]), spec.keys.size());
    for (size_t k = 0; k < spec.keys.size(); ++k) {
        const Key& key = spec.keys[k];
        const uint8_t* first = &s[16 + 16 * key.firstSegment];
        std::printf("key %zu: length %d, %s%s%s, %u values\n", k, key.length,
                    key.duplicates ? "duplicates" : "unique", key.modifiable ? ", modifiable" : "",
                    key.nullAll   ? ", null"
                    : key.nullAny ? ", null when any segment is"
                                  : "",
                    Get32(first + 6));
        for (size_t i = 0; i < key.segments.size(); ++i) {
            const Segment& seg = key.segments[i];
            const uint8_t* b = &s[16 + 16 * (key.firstSegment + i)];
            std::printf("  segment: position %u, length %u, flags 0x%04x, type %u, null 0x%02x\n",
                        seg.position, seg.length, seg.flags, b[10], b[11]);
        }
    }
    size_t acsAt = 16 + 16 * static_cast<size_t>(spec.totalSegments);
    for (size_t a = 0; a < spec.acs.size(); ++a) {
        const uint8_t* b = &s[acsAt + a * kAcsBlockSize];
        std::string name(reinterpret_cast<const char*>(b + 1), 8);
        while (!name.empty() && (name.back() == '\0' || name.back() == ' '))
            name.pop_back();
        std::printf("collating sequence %zu: %s\n", a, platform::Cp850ToUtf8(name).c_str());
    }
    CloseDataFile(f);
    if (std::fflush(stdout) != 0) FailOutput();
    return 0;
}

// ---- load, dump ----

// The longest record the tool reads or writes: dump's data buffer, and the most a record of a
// variable-length file may hold in an unload file that load takes.
constexpr size_t kLongestRecord = size_t{1} << 20;

// Opens an unload file for reading as a work file is opened: a symbolic link is not followed,
// and a FIFO, a directory or a device is refused at once rather than waited on.
platform::FileHandle OpenUnloadFile(const std::string& name) {
    platform::FileHandle in =
        platform::OpenWorkFile(SystemPath(name), platform::WorkFileMode::Read);
    if (in) return in;
    const int error = errno;
    struct stat st;
    if (::lstat(platform::NativePath(SystemPath(name)).c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) Fail(name + ": a symbolic link: name the unload file itself");
        if (!S_ISREG(st.st_mode)) Fail(name + ": not a regular file");
    }
    Fail(name + ": cannot read the unload file: " + std::strerror(error));
}

// Inserts every record of an unload file into an open data file in one transaction, so that
// the file gets all of them or, at the first fault of the unload file or the first record the
// data file refuses, none: it stays as it was. Each record's length is checked against the
// file's: the record length for fixed-length records, at least the fixed part for variable
// ones. The number of records loaded.
int64_t LoadUnloadFile(DataFile& f, const std::string& saveName) {
    platform::FileHandle in = OpenUnloadFile(saveName);
    std::vector<uint8_t> s = ReadStat(f);
    const size_t recordLength = Get16(s.data());
    const bool variable = Get16(&s[10]) & kFileVariable;
    UnloadReader reader{in.get(), recordLength, variable ? kLongestRecord : recordLength};
    const std::string nothing =
        "; nothing of " + saveName + " was loaded, " + f.name + " is as it was";
    auto abandon = [&](const std::string& message) {
        BTRCALL(kOpAbortTransaction, nullptr, nullptr, nullptr, nullptr, 0, 0);
        Fail(message + nothing);
    };
    if (int16_t st = BTRCALL(kOpBeginTransaction, nullptr, nullptr, nullptr, nullptr, 0, 0))
        FailStatus(f.name, st, "begin a transaction");
    std::string record;
    UnloadFault fault;
    char key[256];
    for (;;) {
        const int64_t start = reader.offset;
        const int got = ReadUnloadRecord(reader, record, fault);
        if (got == 0) break;
        if (got < 0)
            abandon(saveName + ": record " + std::to_string(fault.record) + ", byte offset " +
                    std::to_string(fault.offset) + ": " + fault.what);
        int32_t length = static_cast<int32_t>(record.size());
        if (int16_t st = f.Call(kOpInsert, record.data(), &length, key, 255, -1))
            abandon(StatusMessage(f.name, st,
                                  "record " + std::to_string(reader.records) + " of " + saveName +
                                      " (byte offset " + std::to_string(start) + ")"));
    }
    if (int16_t st = BTRCALL(kOpEndTransaction, nullptr, nullptr, nullptr, nullptr, 0, 0))
        Fail(StatusMessage(f.name, st, "commit") + nothing);
    return reader.records;
}

int Load(const Options& o) {
    if (o.words.size() != 1) Fail("load needs FILE");
    if (o.hex && !o.unload.empty()) Fail("load takes --hex or --unload, not both");
    DataFile f;
    OpenFile(f, o.words[0], o.owner, kOpenNormal);
    if (!o.unload.empty()) {
        const int64_t count = LoadUnloadFile(f, o.unload);
        CloseDataFile(f);
        std::fprintf(stderr, "%s: %lld records loaded from %s\n", f.name.c_str(),
                     static_cast<long long>(count), o.unload.c_str());
        return 0;
    }
    std::vector<uint8_t> s = ReadStat(f);
    const size_t recordLength = Get16(s.data());
    const bool variable = Get16(&s[10]) & kFileVariable;
    long count = 0;
    std::string record;
    char key[256];
    // Records go in batches, one transaction each: a batch is in the file whole or not at
    // all, and a load stopped half way keeps every batch committed before.
    const long batch = 10000;
    auto commit = [&]() {
        int16_t st = BTRCALL(kOpEndTransaction, nullptr, nullptr, nullptr, nullptr, 0, 0);
        if (st) FailStatus(f.name, st, "commit");
    };
    auto insert = [&](std::string& r) {
        if (!variable && r.size() != recordLength) {
            commit();
            Fail(f.name + ": record " + std::to_string(count + 1) + ": " +
                 std::to_string(r.size()) + " bytes, the record length is " +
                 std::to_string(recordLength) + " (" + std::to_string(count) + " loaded)");
        }
        if (count % batch == 0) {
            if (count > 0) commit();
            BTRCALL(kOpBeginTransaction, nullptr, nullptr, nullptr, nullptr, 0, 0);
        }
        int32_t length = static_cast<int32_t>(r.size());
        int16_t st = f.Call(kOpInsert, r.data(), &length, key, 255, -1);
        if (st) {
            commit();
            FailStatus(f.name, st,
                       "record " + std::to_string(count + 1) + " (" + std::to_string(count) +
                           " loaded)");
        }
        ++count;
    };
    if (o.hex) {
        std::string line;
        while (std::getline(std::cin, line)) {
            if (line.empty() || line == "\r") continue;
            if (!ParseHex(line, record))
                Fail(f.name + ": line " + std::to_string(count + 1) + ": not hexadecimal");
            insert(record);
        }
    } else {
        record.resize(recordLength);
        for (;;) {
            size_t n = std::fread(record.data(), 1, recordLength, stdin);
            if (n == 0) break;
            record.resize(n); // a piece shorter than a record is refused by insert
            insert(record);
        }
    }
    if (count > 0) commit();
    CloseDataFile(f);
    std::fprintf(stderr, "%s: %ld records loaded\n", f.name.c_str(), count);
    return 0;
}

int Dump(const Options& o) {
    if (o.words.size() != 1) Fail("dump needs FILE");
    if (o.hex && o.unloadOut) Fail("dump takes --hex or --unload, not both");
    DataFile f;
    OpenFile(f, o.words[0], o.owner, kOpenReadOnly);
    std::vector<uint8_t> s = ReadStat(f);
    const int keys = Get16(&s[4]);
    const int key = o.keyGiven ? o.key : (keys > 0 ? 0 : -1);
    if (key >= keys) FailStatus(f.name, kInvalidKeyNumber);
    std::vector<uint8_t> data(kLongestRecord);
    char keyBuf[256];
    int16_t op = key >= 0 ? kOpGetFirst : kOpStepFirst;
    int16_t next = key >= 0 ? kOpGetNext : kOpStepNext;
    for (;;) {
        int32_t length = static_cast<int32_t>(data.size());
        int16_t st = f.Call(op, data.data(), &length, keyBuf, 255, static_cast<int8_t>(key));
        if (st == kEndOfFile) break;
        if (st) FailStatus(f.name, st, "dump");
        const auto* bytes = reinterpret_cast<const char*>(data.data());
        const size_t n = static_cast<size_t>(length);
        if (o.unloadOut) {
            if (!WriteUnloadRecord(stdout, std::string_view(bytes, n))) FailOutput();
        } else if (o.hex) {
            const std::string line = Hex(data.data(), n) + "\n";
            if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size()) FailOutput();
        } else if (std::fwrite(bytes, 1, n, stdout) != n) {
            FailOutput();
        }
        op = next;
    }
    if (o.unloadOut && !WriteUnloadEnd(stdout)) FailOutput();
    CloseDataFile(f);
    if (std::fflush(stdout) != 0) FailOutput();
    return 0;
}

// ---- owner, lock, check ----

// Protects an open file with an owner name (system text) and access mode.
void SetOwnerName(DataFile& f, const std::string& name, long mode) {
    if (name.empty() || name.size() > 8) Fail("an owner name has 1 to 8 characters");
    std::string buf = name + '\0';
    int32_t length = static_cast<int32_t>(buf.size());
    std::string keyBuf = buf;
    if (int16_t st = f.Call(kOpSetOwner, buf.data(), &length, keyBuf.data(),
                            static_cast<uint8_t>(keyBuf.size()), static_cast<int8_t>(mode)))
        FailStatus(f.name, st, "owner");
}

int Owner(const Options& o) {
    if (o.words.empty() || o.words.size() > 2) Fail("owner needs FILE and NAME");
    DataFile f;
    OpenFile(f, o.words[0], o.owner, kOpenNormal);
    if (o.clear) {
        if (int16_t st = f.Call(kOpClearOwner, nullptr, nullptr, nullptr, 0, 0))
            FailStatus(f.name, st, "owner");
    } else {
        if (o.words.size() != 2) Fail("owner needs NAME (or --clear)");
        SetOwnerName(f, SystemPath(o.words[1]), o.mode);
    }
    CloseDataFile(f);
    return 0;
}

int Lock(const Options& o) {
    if (o.words.size() != 1) Fail("lock needs FILE");
    int ways = (o.position > 0) + !o.keyLock.empty() + o.fileLock + o.exclusive;
    if (ways != 1) Fail("lock needs one of --position, --key, --file, --exclusive");
    DataFile f;
    OpenFile(f, o.words[0], o.owner, o.exclusive ? kOpenExclusive : kOpenNormal);
    std::vector<uint8_t> data(1 << 20);
    char keyBuf[256] = {};
    int16_t st = kOk;
    if (o.position > 0) {
        uint32_t p = static_cast<uint32_t>(o.position);
        std::memcpy(data.data(), &p, 4);
        int32_t length = static_cast<int32_t>(data.size());
        st = f.Call(kOpGetDirect + kSingleNoWait, data.data(), &length, keyBuf, 0, -1);
    } else if (!o.keyLock.empty()) {
        size_t colon = o.keyLock.find(':');
        if (colon == std::string::npos) Fail("--key needs N:VALUE");
        int key = static_cast<int>(Number(o.keyLock.substr(0, colon), "key number"));
        std::vector<uint8_t> s = ReadStat(f);
        FileSpec spec;
        if (ParseFileSpec(s.data(), s.size(), spec) || key < 0 ||
            key >= static_cast<int>(spec.keys.size()))
            FailStatus(f.name, kInvalidKeyNumber);
        std::string value = o.keyLock.substr(colon + 1), raw;
        if (value.rfind("hex:", 0) == 0) {
            if (!ParseHex(value.substr(4), raw)) Fail("--key: not hexadecimal");
            raw.resize(spec.keys[key].length, '\0');
        } else {
            raw = SystemPath(value);
            raw.resize(spec.keys[key].length, ' ');
        }
        std::memcpy(keyBuf, raw.data(), raw.size());
        int32_t length = static_cast<int32_t>(data.size());
        st = f.Call(kOpGetEqual + kSingleNoWait, data.data(), &length, keyBuf,
                    static_cast<uint8_t>(raw.size()), static_cast<int8_t>(key));
    } else if (o.fileLock) {
        // The whole file, as a program working on all of it holds it: other programs' locked
        // reads and writes get "file in use" until it ends.
        st = LockWholeFile(f.block);
    }
    if (st) FailStatus(f.name, st, "lock");
    std::printf("locked\n");
    std::fflush(stdout);
    platform::PauseMs(static_cast<int32_t>(o.hold * 1000));
    BTRCALL(kOpReset, nullptr, nullptr, nullptr, nullptr, 0, 0);
    return 0;
}

int Check(const Options& o) {
    if (o.words.size() != 1) Fail("check needs FILE");
    const std::string& file = o.words[0];
    Store store;
    int16_t st = OpenStore(platform::NativePath(SystemPath(file)), store);
    if (st) FailStatus(file, st, "check");
    std::vector<std::string> problems;
    bool ok = CheckStore(store, problems);
    CloseStore(store);
    for (const std::string& p : problems)
        std::printf("%s: %s\n", file.c_str(), p.c_str());
    if (!ok) return 1;
    std::printf("%s: ok\n", file.c_str());
    return 0;
}

// ---- move ----

// What the record manager gives of a file, to compare a copy with its original: the
// statistics (specification and counts), and for every key and for position order the
// number of records and a checksum of their positions and bytes in that order.
struct Digest {
    std::string stat;
    std::vector<int64_t> counts;
    std::vector<uint64_t> sums;
    bool operator==(const Digest&) const = default;
};

uint64_t Mix(uint64_t h, const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i)
        h = (h ^ b[i]) * 0x100000001b3ULL;
    return h;
}

int16_t TakeDigest(DataFile& f, Digest& d) {
    std::vector<uint8_t> stat(65536, ' ');
    int32_t length = static_cast<int32_t>(stat.size());
    char keyBuf[256] = {};
    if (int16_t st = f.Call(kOpStat, stat.data(), &length, keyBuf, 255, 0)) return st;
    d.stat.assign(reinterpret_cast<const char*>(stat.data()), static_cast<size_t>(length));
    const int keys = Get16(&stat[4]);
    std::vector<uint8_t> data(1 << 16);
    for (int key = -1; key < keys; ++key) {
        int64_t count = 0;
        uint64_t sum = 0xcbf29ce484222325ULL;
        int16_t op = key >= 0 ? kOpGetFirst : kOpStepFirst;
        for (;;) {
            int32_t n = static_cast<int32_t>(data.size());
            int16_t st = f.Call(op, data.data(), &n, keyBuf, 255, static_cast<int8_t>(key));
            if (st == kEndOfFile) break;
            if (st) return st;
            uint8_t pos[4];
            int32_t four = 4;
            if ((st = f.Call(kOpGetPosition, pos, &four, nullptr, 0, 0))) return st;
            sum = Mix(sum, pos, 4);
            sum = Mix(sum, &n, sizeof n);
            sum = Mix(sum, data.data(), static_cast<size_t>(n));
            ++count;
            op = key >= 0 ? kOpGetNext : kOpStepNext;
        }
        d.counts.push_back(count);
        d.sums.push_back(sum);
    }
    return kOk;
}

// A table name from a file's name: "DADES/DepartaV.dat" gives "departav".
std::string TableFromName(const std::string& file) {
    std::string base = file.substr(file.find_last_of("/\\") + 1);
    base = base.substr(0, base.find('.'));
    std::string out;
    for (char c : base) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        out.push_back((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ? c : '_');
    }
    if (out.empty() || out[0] < 'a' || out[0] > 'z') out = "f" + out;
    return out.substr(0, 40);
}

bool Exists(const std::string& native) {
    struct stat st;
    return ::lstat(native.c_str(), &st) == 0;
}

// Writes a whole small file, every step checked; false on any failure.
bool WriteWhole(const std::string& native, const std::string& text) {
    int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return false;
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (!ok) ::unlink(native.c_str());
    return ok;
}

// Copies a data file between this machine and a database server: every row as it is
// (positions, versions, key places), the owner name, the counts and the next position; then
// compares what the record manager gives of both, and only then puts the copy at the file's
// path in one step (a rename), keeping the old one beside it. The file is held exclusively
// throughout, so no program writes to the old copy meanwhile.
int Move(const Options& o) {
    const bool toServer = !o.local;
    if (toServer ? o.words.size() != 2 : o.words.size() != 1)
        Fail("move needs FILE and a connection string, or FILE --local");
    const std::string& file = o.words[0];
    const std::string native = platform::NativePath(SystemPath(file));
    Locator current;
    bool isLocator = false;
    std::string error;
    ReadLocator(native, current, isLocator, &error);
    if (!error.empty()) Fail(file + ": " + error);
    if (toServer && isLocator) Fail(file + ": already a server file (table " + current.table + ")");
    if (!toServer && !isLocator) Fail(file + ": already a local file");
    const std::string backup = native + (toServer ? ".local" : ".server");
    if (Exists(backup)) Fail(backup + ": a backup of an earlier move is in the way");

    DataFile source;
    OpenFile(source, file, o.owner, kOpenExclusive);
    Digest before;
    if (int16_t st = TakeDigest(source, before)) FailStatus(file, st, "move");
    Store raw;
    if (int16_t st = OpenStore(native, raw)) FailStatus(file, st, "move");
    int64_t records = 0, nextPos = 1;
    std::vector<int64_t> distinct;
    if (int16_t st = ReadTallies(raw, records, distinct)) FailStatus(file, st, "move");
    if (int16_t st = NextPosition(raw, nextPos)) FailStatus(file, st, "move");
    std::vector<int64_t> tallies = {records};
    tallies.insert(tallies.end(), distinct.begin(), distinct.end());
    std::vector<StoredRow> rows;
    if (int16_t st = ReadStoredRows(raw, [&](StoredRow& r) {
            rows.push_back(std::move(r));
            return true;
        }))
        FailStatus(file, st, "move");

    // The copy, under a temporary name beside the file.
    const std::string temp = native + ".move-" + std::to_string(::getpid());
    std::string table;
    auto cleanup = [&] {
        ::unlink(temp.c_str());
        ::unlink((temp + ".lck").c_str());
    };
    if (Exists(temp)) Fail(temp + ": in the way");
    if (toServer) {
        table = o.table.empty() ? TableFromName(file) : o.table;
        Locator target{o.words[1], table};
        std::string why;
        if (!ParseLocator(LocatorText(target), target, why)) Fail(file + ": " + why);
        if (!WriteWhole(temp, LocatorText(target))) Fail(temp + ": cannot write");
    }
    int16_t st = CreateStore(temp, raw.spec, false);
    if (st == kFileExists) {
        cleanup();
        Fail(file + ": the server keeps a file \"" + table + "\" already (choose another with --table)");
    }
    if (st) {
        cleanup();
        FailStatus(toServer ? file : temp, st, "create the copy");
    }
    Store copy;
    st = OpenStore(temp, copy);
    size_t next = 0;
    if (st == kOk)
        st = WriteStoredRows(
            copy,
            [&](StoredRow& r) {
                if (next == rows.size()) return false;
                r = std::move(rows[next++]);
                return true;
            },
            nextPos, tallies);
    if (st == kOk && raw.hasOwner) st = WriteOwner(copy, true, raw.owner, raw.ownerMode);
    const bool ownerSame = st == kOk;
    CloseStore(copy);
    rows.clear();
    if (st || !ownerSame) {
        cleanup();
        FailStatus(file, st, "copy");
    }
    // The copy as the record manager gives it, against the original.
    {
        DataFile check;
        check.name = temp;
        std::string path = SystemPath(temp);
        std::string ownerBuf = o.owner + '\0';
        int32_t length = static_cast<int32_t>(ownerBuf.size());
        st = BTRCALL(kOpOpen, check.block, ownerBuf.data(), &length, path.data(),
                     static_cast<uint8_t>(path.size()), kOpenReadOnly);
        Digest after;
        if (st == kOk) st = TakeDigest(check, after);
        check.Call(kOpClose, nullptr, nullptr, nullptr, 0, 0);
        Store again;
        bool ownerOk = st == kOk && OpenStore(temp, again) == kOk && again.hasOwner == raw.hasOwner &&
                       again.owner == raw.owner && again.ownerMode == raw.ownerMode;
        CloseStore(again);
        if (st || !(after == before) || !ownerOk) {
            cleanup();
            if (st) FailStatus(file, st, "verify the copy");
            Fail(file + ": the copy differs from the file; the file stays as it was");
        }
    }
    // The old local database whole in its main file, so the backup stands alone.
    if (!toServer) {
    } else if (raw.db) {
        sqlite3_exec(raw.db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    }
    CloseStore(raw);
    if (::link(native.c_str(), backup.c_str()) != 0) {
        cleanup();
        Fail(backup + ": cannot keep the old file: " + std::strerror(errno));
    }
    if (::rename(temp.c_str(), native.c_str()) != 0) {
        ::unlink(backup.c_str());
        cleanup();
        Fail(file + ": cannot put the copy in place: " + std::strerror(errno));
    }
    ::unlink((temp + ".lck").c_str());
    if (toServer) {
        ::unlink((native + "-wal").c_str());
        ::unlink((native + "-shm").c_str());
    }
    source.Call(kOpClose, nullptr, nullptr, nullptr, 0, 0);
    std::printf("%s: %lld records moved %s; the old file is kept as %s\n", file.c_str(),
                static_cast<long long>(records),
                toServer ? ("to the server (table " + table + ")").c_str() : "to this machine",
                platform::Cp850ToUtf8(SystemPath(backup)).c_str());
    return 0;
}

// ---- import-installation ----

// One data file of an installation to import (native paths).
struct ImportItem {
    std::string dictionary, unload, data;
    bool replaces = false; // a data file stands at the place already
};

// Makes one data file from its dictionary and its unload file: built whole under a temporary
// name beside its place (created, loaded in one transaction, protected with the owner name),
// and only then put in its place in one step, so that a failure leaves the place as it was.
// A file replaced is held with an exclusive open until the new one stands there (85 while any
// program has it open: nothing changes then). The number of records.
int64_t ImportOne(const ImportItem& item, const Options& o) {
    const std::string temp = item.data + ".import-" + std::to_string(::getpid());
    auto cleanup = [&] {
        for (const char* suffix : {"", ".lck", "-wal", "-shm"})
            ::unlink((temp + suffix).c_str());
    };
    if (Exists(temp)) Fail(temp + ": in the way");
    try {
        CreateFromDictionary(temp, item.dictionary, false);
        DataFile f;
        OpenFile(f, temp, "", kOpenNormal);
        f.name = item.data; // messages name the place, not the temporary name
        const int64_t count = LoadUnloadFile(f, item.unload);
        if (!o.owner.empty()) SetOwnerName(f, o.owner, o.mode);
        f.name = temp;
        CloseDataFile(f);
        if (item.replaces) {
            DataFile old;
            OpenFile(old, item.data, o.owner, kOpenExclusive);
            if (::rename(temp.c_str(), item.data.c_str()) != 0)
                Fail(item.data + ": cannot put the new file in place: " + std::strerror(errno));
            old.Call(kOpClose, nullptr, nullptr, nullptr, 0, 0);
        } else {
            // link refuses a file that appeared at the place meanwhile.
            if (::link(temp.c_str(), item.data.c_str()) != 0)
                Fail(item.data + ": cannot put the new file in place: " + std::strerror(errno));
            ::unlink(temp.c_str());
        }
        ::unlink((temp + ".lck").c_str());
        return count;
    } catch (const ToolFailure&) {
        // Closes both files and rolls back what was not committed, then takes the new one away.
        BTRCALL(kOpReset, nullptr, nullptr, nullptr, nullptr, 0, 0);
        cleanup();
        throw;
    }
}

// Moves an installation's data in: for each dictionary DIR/ddf/NAME.xdf with an unload file
// DIR/DADES/NAME.unl (names found without regard to letter case), the data file
// DIR/DADES/NAME.dat. Every place is checked before the first file is made (a data file there
// already without --replace, a server file's locator, an unload file that is not a regular
// file): such a refusal changes nothing. A failure while importing stops the import: the
// files imported before stay, the failed one and the rest are as they were.
int ImportInstallation(const Options& o) {
    if (o.words.size() != 1) Fail("import-installation needs the installation's directory");
    const std::string root = SystemPath(o.words[0]);
    const std::string ddf = platform::NativePath(root + "/ddf");
    std::vector<std::string> dictionaries;
    {
        DIR* d = ::opendir(ddf.c_str());
        if (!d) Fail(ddf + ": cannot read the dictionaries: " + std::strerror(errno));
        while (const dirent* e = ::readdir(d)) {
            std::string name = e->d_name, ext = name.size() > 4 ? name.substr(name.size() - 4) : "";
            for (char& c : ext)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (ext == ".xdf") dictionaries.push_back(name);
        }
        ::closedir(d);
    }
    std::sort(dictionaries.begin(), dictionaries.end());
    std::vector<ImportItem> items;
    std::vector<std::string> skipped;
    const std::string nothing = "; nothing was imported";
    for (const std::string& entry : dictionaries) {
        ImportItem item;
        item.dictionary = ddf + "/" + entry;
        const std::string base =
            root + "/DADES/" + platform::Utf8ToCp850(entry.substr(0, entry.size() - 4));
        item.unload = platform::NativePath(base + ".unl");
        item.data = platform::NativePath(base + ".dat");
        struct stat st;
        if (::lstat(item.unload.c_str(), &st) != 0) {
            skipped.push_back(item.dictionary);
            continue;
        }
        if (!S_ISREG(st.st_mode))
            Fail(item.unload + ": not a regular file (a symbolic link is not followed)" + nothing);
        if (::lstat(item.data.c_str(), &st) == 0) {
            Locator locator;
            bool isLocator = false;
            std::string error;
            ReadLocator(item.data, locator, isLocator, &error);
            if (isLocator)
                Fail(item.data + ": a server file's locator stands there; the import makes " +
                     "local files (move it to the server afterwards with recman move)" + nothing);
            if (!o.replace)
                Fail(item.data + ": a data file stands there already (--replace replaces it)" +
                     nothing);
            item.replaces = true;
        }
        items.push_back(item);
    }
    if (items.empty())
        Fail("nothing to import: no dictionary of " + ddf + " has an unload file NAME.unl in " +
             platform::Cp850ToUtf8(root) + "/DADES");
    for (const std::string& dictionary : skipped)
        std::printf("%s: no unload file, skipped\n", dictionary.c_str());
    int64_t total = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        int64_t count = 0;
        try {
            count = ImportOne(items[i], o);
        } catch (const ToolFailure& failure) {
            std::string done, left;
            for (size_t j = 0; j < items.size(); ++j) {
                std::string& list = j < i ? done : left;
                list += (list.empty() ? "" : ", ") + items[j].data;
            }
            throw ToolFailure{
                failure.message + "\nrecman: import stopped: " +
                (done.empty() ? "no file imported" : "imported (they stay): " + done) +
                "; not imported (as they were): " + left};
        }
        std::printf("%s: %lld records from %s\n", items[i].data.c_str(),
                    static_cast<long long>(count), items[i].unload.c_str());
        if (std::fflush(stdout) != 0) FailOutput();
        total += count;
    }
    std::printf("%zu files imported, %lld records\n", items.size(), static_cast<long long>(total));
    if (std::fflush(stdout) != 0) FailOutput();
    return 0;
}

} // namespace

int Run(int argc, char** argv);

int main(int argc, char** argv) {
    int code = 1;
    try {
        code = Run(argc, argv);
    } catch (const ToolFailure& failure) {
        std::fprintf(stderr, "recman: %s\n", failure.message.c_str());
    }
    // Every data file still open is closed, its locks released.
    BTRCALL(kOpReset, nullptr, nullptr, nullptr, nullptr, 0, 0);
    return code;
}

int Run(int argc, char** argv) {
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::string command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (command == "--version") {
        std::puts("recman " ORB_VERSION);
        return 0;
    }
    Options o;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char* what) -> std::string {
            if (i + 1 >= argc) Fail(std::string(a) + " needs " + what);
            return argv[++i];
        };
        if (a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--hex") {
            o.hex = true;
        } else if (a == "--replace") {
            o.replace = true;
        } else if (a == "--variable") {
            o.variable = true;
        } else if (a == "--clear") {
            o.clear = true;
        } else if (a == "--file") {
            o.fileLock = true;
        } else if (a == "--exclusive") {
            o.exclusive = true;
        } else if (a == "--local") {
            o.local = true;
        } else if (a == "--unload") {
            if (command == "load")
                o.unload = value("an unload file");
            else if (command == "dump")
                o.unloadOut = true;
            else
                Fail("--unload belongs to load and dump");
        } else if (a == "--table") {
            o.table = value("a name");
        } else if (a == "--owner") {
            o.owner = SystemPath(value("a name"));
        } else if (a == "--record") {
            o.record = Number(value("a length"), "--record");
        } else if (a == "--page") {
            o.page = Number(value("a size"), "--page");
        } else if (a == "--mode") {
            o.mode = Number(value("a mode"), "--mode");
        } else if (a == "--position") {
            o.position = Number(value("a position"), "--position");
            if (o.position <= 0) Fail("--position must be above 0");
        } else if (a == "--hold") {
            o.hold = Number(value("seconds"), "--hold");
        } else if (a == "--acs") {
            o.acs.push_back(value("upper or a file"));
        } else if (a == "--key") {
            std::string v = value("a key");
            if (command == "dict") {
                o.keys.push_back(v);
            } else if (command == "lock") {
                o.keyLock = v;
            } else {
                o.key = static_cast<int>(Number(v, "--key"));
                o.keyGiven = true;
            }
        } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
            Fail("unknown option " + a + " (see recman --help)");
        } else {
            o.words.push_back(a);
        }
    }
    if (command == "create") return Create(o);
    if (command == "dict") return Dict(o);
    if (command == "stat") return Stat(o);
    if (command == "load") return Load(o);
    if (command == "dump") return Dump(o);
    if (command == "owner") return Owner(o);
    if (command == "lock") return Lock(o);
    if (command == "check") return Check(o);
    if (command == "move") return Move(o);
    if (command == "import-installation") return ImportInstallation(o);
    Fail("unknown command " + command + " (see recman --help)");
}
