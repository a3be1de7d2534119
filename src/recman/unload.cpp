#include "recman/unload.h"

#include <algorithm>

namespace recman {

namespace {

// Lengths are added up no further than this: any length above it is far beyond the longest
// record, and the sum cannot overflow however many digits a damaged file holds.
constexpr uint64_t kLengthCeiling = uint64_t{1} << 40;
// The digits of a length quoted in a message, at most.
constexpr size_t kQuotedDigits = 20;

int Fault(UnloadReader& r, UnloadFault& fault, int64_t offset, std::string what) {
    fault.record = r.records + 1;
    fault.offset = offset;
    fault.what = std::move(what);
    return -1;
}

// A byte as a message shows it: 'x' when printable, else its value in hexadecimal.
std::string ByteName(int c) {
    static const char digits[] = "0123456789ABCDEF";
    if (c > ' ' && c < 127 && c != '\'') return std::string("'") + static_cast<char>(c) + "'";
    return std::string("byte 0x") + digits[(c >> 4) & 15] + digits[c & 15];
}

} // namespace

int ReadUnloadRecord(UnloadReader& r, std::string& record, UnloadFault& fault) {
    std::FILE* in = r.in;
    const int64_t start = r.offset;
    int c = std::getc(in);
    if (c == EOF)
        return Fault(r, fault, start,
                     std::ferror(in) ? "the file cannot be read"
                                     : "the file ends without its end-of-file mark (Ctrl+Z): it "
                                       "may be cut short");
    ++r.offset;
    if (c == kUnloadEndMark) {
        const int after = std::getc(in);
        if (after != EOF)
            return Fault(r, fault, r.offset, "bytes follow the end-of-file mark (Ctrl+Z)");
        if (std::ferror(in)) return Fault(r, fault, r.offset, "the file cannot be read");
        return 0;
    }

    // The length: decimal digits, then the comma. Each fault is placed at the byte that breaks
    // the form (or where the file ends).
    uint64_t length = 0;
    std::string digits;
    while (c >= '0' && c <= '9') {
        length = std::min(length * 10 + static_cast<uint64_t>(c - '0'), kLengthCeiling);
        if (digits.size() < kQuotedDigits) digits.push_back(static_cast<char>(c));
        c = std::getc(in);
        if (c == EOF) break;
        ++r.offset;
    }
    if (c == EOF) {
        if (std::ferror(in)) return Fault(r, fault, r.offset, "the file cannot be read");
        return Fault(r, fault, r.offset,
                     "the file ends after the record length " + digits + ": it is cut short");
    }
    if (digits.empty())
        return Fault(r, fault, r.offset - 1,
                     "the record length is not a number: the record starts with " + ByteName(c));
    if (c != ',')
        return Fault(r, fault, r.offset - 1,
                     "the record length is not a number: " + digits + " is followed by " +
                         ByteName(c) + ", not a comma");
    if (length < r.shortest || length > r.longest) {
        const std::string allowed =
            r.shortest == r.longest ? "the file's record length is " + std::to_string(r.shortest)
                                    : "the file's records are " + std::to_string(r.shortest) +
                                          " to " + std::to_string(r.longest) + " bytes long";
        return Fault(r, fault, start, "the record length " + digits + " does not fit: " + allowed);
    }

    // The record's bytes, then CR LF.
    record.resize(static_cast<size_t>(length));
    const size_t got = std::fread(record.data(), 1, record.size(), in);
    if (got < record.size()) {
        if (std::ferror(in))
            return Fault(r, fault, r.offset + static_cast<int64_t>(got), "the file cannot be read");
        return Fault(r, fault, r.offset + static_cast<int64_t>(got),
                     "the record is cut short: " + std::to_string(length) + " bytes announced, " +
                         std::to_string(got) + " found");
    }
    r.offset += static_cast<int64_t>(got);
    const int cr = std::getc(in);
    const int lf = cr == '\r' ? std::getc(in) : EOF;
    if (cr != '\r' || lf != '\n') {
        if (std::ferror(in)) return Fault(r, fault, r.offset, "the file cannot be read");
        return Fault(r, fault, r.offset,
                     "the record's " + std::to_string(length) + " bytes are not followed by CR LF" +
                         (cr == EOF ? ": the file ends there" : ""));
    }
    r.offset += 2;
    ++r.records;
    return 1;
}

bool WriteUnloadRecord(std::FILE* out, std::string_view record) {
    return std::fprintf(out, "%zu,", record.size()) > 0 &&
           std::fwrite(record.data(), 1, record.size(), out) == record.size() &&
           std::fwrite("\r\n", 1, 2, out) == 2;
}

bool WriteUnloadEnd(std::FILE* out) {
    return std::fputc(kUnloadEndMark, out) != EOF;
}

} // namespace recman
