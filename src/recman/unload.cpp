#include "recman/unload.h"

namespace recman {

namespace {

// A length of more digits than this is not a record length.
constexpr int kMostLengthDigits = 9;

int Fault(UnloadReader& r, UnloadFault& fault, int64_t offset, std::string what) {
    fault.record = r.records + 1;
    fault.offset = offset;
    fault.what = std::move(what);
    return -1;
}

} // namespace

int ReadUnloadRecord(UnloadReader& r, std::string& record, UnloadFault& fault) {
    const int64_t start = r.offset;
    int c = std::getc(r.in);
    if (c == EOF)
        return Fault(r, fault, start,
                     std::ferror(r.in) ? "the file cannot be read"
                                       : "the file ends without its end-of-file mark (Ctrl+Z): "
                                         "it may be cut short");
    ++r.offset;
    if (c == kUnloadEndMark) {
        if (std::getc(r.in) != EOF)
            return Fault(r, fault, r.offset, "bytes follow the end-of-file mark (Ctrl+Z)");
        if (std::ferror(r.in)) return Fault(r, fault, r.offset, "the file cannot be read");
        return 0;
    }

    // The length: decimal digits up to the comma.
    uint64_t length = 0;
    int digits = 0;
    while (c >= '0' && c <= '9') {
        if (++digits > kMostLengthDigits)
            return Fault(r, fault, start, "the record length is not a number");
        length = length * 10 + static_cast<uint64_t>(c - '0');
        c = std::getc(r.in);
        if (c != EOF) ++r.offset;
    }
    if (digits == 0 || c != ',')
        return Fault(r, fault, start,
                     c == EOF && digits > 0 ? "the record is cut short after its length"
                                            : "the record length is not a number");
    if (length < r.shortest || length > r.longest) {
        const std::string allowed =
            r.shortest == r.longest
                ? "the file's record length is " + std::to_string(r.shortest)
                : "the file's records are " + std::to_string(r.shortest) + " to " +
                      std::to_string(r.longest) + " bytes long";
        return Fault(r, fault, start,
                     "the record length " + std::to_string(length) + " does not fit: " + allowed);
    }

    // The record's bytes, then CR LF.
    record.resize(static_cast<size_t>(length));
    const size_t got = std::fread(record.data(), 1, record.size(), r.in);
    if (got < record.size())
        return Fault(r, fault, r.offset + static_cast<int64_t>(got),
                     "the record is cut short: " + std::to_string(length) + " bytes announced, " +
                         std::to_string(got) + " found");
    r.offset += static_cast<int64_t>(got);
    const int cr = std::getc(r.in);
    const int lf = cr == '\r' ? std::getc(r.in) : EOF;
    if (cr != '\r' || lf != '\n')
        return Fault(r, fault, r.offset, "the record is not followed by CR LF");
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
