#include "recman/pgstore.h"

#include "recman/btrcall.h"
#include "recman/filedef.h"
#include "recman/store.h"

#include <libpq-fe.h>

#include <deque>
#include <map>
#include <optional>

namespace recman {

// The connection of one open server file and what the store keeps about it.
struct PgFile {
    PGconn* conn = nullptr;
    std::string name;  // the table set's name
    std::string table; // "recman_<name>", quoted
    std::string channel;
    int32_t id = 0; // the file's number in the catalogue, for lock keys
    uint64_t epoch = 1;
    std::vector<bool> prepared;
    bool lost = false;
    // The counts as last read, kept while no write (own or notified) has happened since:
    // the data layer asks for the statistics at every positioning by key.
    bool talliesKnown = false;
    uint64_t talliesEpoch = 0;
    std::vector<int64_t> tallies;
};

namespace {

std::string g_lastError;

// Advisory lock keys of a file: records use the two-number form (file, position); the open,
// whole-file and writer locks the one-number form, marked "RM" in the top bytes.
constexpr int64_t kKeyMark = int64_t{0x524D} << 48;
int64_t OpenKey(int32_t id) {
    return kKeyMark | (int64_t{id} << 4) | 0;
}
int64_t FileKey(int32_t id) {
    return kKeyMark | (int64_t{id} << 4) | 1;
}
int64_t WriterKey(int32_t id) {
    return kKeyMark | (int64_t{id} << 4) | 2;
}
// Creating and replacing files: one at a time per database.
constexpr int64_t kCatalogueKey = kKeyMark | 0xFFFFFFFFFFF0;

// ---- Parameters and results ----

struct Params {
    std::deque<std::string> owned;
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    Params& Bytes(const std::string& b) {
        owned.push_back(b);
        values.push_back(owned.back().data());
        lengths.push_back(static_cast<int>(b.size()));
        formats.push_back(1);
        return *this;
    }
    Params& Form(const std::optional<std::string>& f) { return f ? Bytes(*f) : Null(); }
    Params& Null() {
        values.push_back(nullptr);
        lengths.push_back(0);
        formats.push_back(1);
        return *this;
    }
    Params& Int8(int64_t v) {
        std::string b(8, '\0');
        for (int i = 7; i >= 0; --i, v = static_cast<int64_t>(static_cast<uint64_t>(v) >> 8))
            b[i] = static_cast<char>(v & 0xFF);
        return Bytes(b);
    }
    Params& Int4(int32_t v) {
        std::string b(4, '\0');
        uint32_t u = static_cast<uint32_t>(v);
        for (int i = 3; i >= 0; --i, u >>= 8)
            b[i] = static_cast<char>(u & 0xFF);
        return Bytes(b);
    }
    Params& Text(const std::string& t) {
        owned.push_back(t);
        values.push_back(owned.back().c_str());
        lengths.push_back(0);
        formats.push_back(0);
        return *this;
    }
    int Count() const { return static_cast<int>(values.size()); }
};

struct Result {
    PGresult* r = nullptr;
    Result() = default;
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    Result(Result&& other) noexcept : r(other.r) { other.r = nullptr; }
    ~Result() { PQclear(r); }
    void Reset(PGresult* next) {
        PQclear(r);
        r = next;
    }
    int Rows() const { return r ? PQntuples(r) : 0; }
    bool Null(int row, int col) const { return PQgetisnull(r, row, col); }
    std::string Bytes(int row, int col) const {
        return std::string(PQgetvalue(r, row, col), static_cast<size_t>(PQgetlength(r, row, col)));
    }
    int64_t Int8(int row, int col) const {
        const auto* p = reinterpret_cast<const uint8_t*>(PQgetvalue(r, row, col));
        if (PQgetlength(r, row, col) != 8) return 0;
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i)
            v = (v << 8) | p[i];
        return static_cast<int64_t>(v);
    }
    int32_t Int4(int row, int col) const {
        const auto* p = reinterpret_cast<const uint8_t*>(PQgetvalue(r, row, col));
        if (PQgetlength(r, row, col) != 4) return 0;
        return static_cast<int32_t>((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) |
                                    (uint32_t{p[2]} << 8) | p[3]);
    }
    bool Bool(int row, int col) const {
        return PQgetlength(r, row, col) == 1 && PQgetvalue(r, row, col)[0] != 0;
    }
};

// The status of a failed statement; a broken connection is remembered (every later call
// gives 95 until the file is opened again).
int16_t Failure(PgFile& f, const PGresult* r) {
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    g_lastError = r && *PQresultErrorMessage(r) ? PQresultErrorMessage(r) : PQerrorMessage(f.conn);
    while (!g_lastError.empty() && g_lastError.back() == '\n')
        g_lastError.pop_back();
    if (PQstatus(f.conn) != CONNECTION_OK) {
        f.lost = true;
        return kSessionLost;
    }
    std::string s = state ? state : "";
    if (s == "23505") return kDuplicateKey;
    if (s == "42P01") return kFileNotFound;
    if (s == "42501" || s == "25006") return kAccessDenied;
    if (s == "53100") return kDiskFull;
    if (s == "40P01" || s == "55P03" || s == "40001") return kRecordInUse;
    if (s.rfind("08", 0) == 0 || s.rfind("57P", 0) == 0) {
        f.lost = true;
        return kSessionLost;
    }
    return kIoError;
}

int16_t Simple(PgFile& f, const char* sql) {
    if (f.lost) return kSessionLost;
    Result res;
    res.Reset(PQexec(f.conn, sql));
    ExecStatusType st = PQresultStatus(res.r);
    if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) return kOk;
    return Failure(f, res.r);
}

// Several statements in one round trip (the client library's pipeline mode). Each step is
// a prepared statement (index and text) or a plain command without parameters. The status of
// the first failing step; the steps after it are skipped by the server.
struct Step {
    size_t index = SIZE_MAX;
    std::string sql; // the statement's text (prepared on first use) or the plain command
    Params params;
    Result result;
};

int16_t Pipeline(PgFile& f, std::vector<Step>& steps) {
    if (f.lost) return kSessionLost;
    if (!PQenterPipelineMode(f.conn)) return Failure(f, nullptr);
    bool sent = true;
    // Statements used for the first time on this connection are prepared in the same round
    // trip, just before their first execution.
    std::vector<bool> preparing(steps.size(), false);
    for (size_t i = 0; i < steps.size(); ++i) {
        Step& s = steps[i];
        if (s.index == SIZE_MAX) continue;
        if (f.prepared.size() <= s.index) f.prepared.resize(s.index + 1, false);
        if (f.prepared[s.index]) continue;
        bool twice = false;
        for (size_t j = 0; j < i; ++j)
            twice = twice || (preparing[j] && steps[j].index == s.index);
        if (twice) continue;
        preparing[i] = true;
    }
    for (size_t i = 0; sent && i < steps.size(); ++i) {
        Step& s = steps[i];
        const Params& p = s.params;
        if (preparing[i])
            sent = PQsendPrepare(f.conn, ("s" + std::to_string(s.index)).c_str(), s.sql.c_str(), 0,
                                 nullptr) == 1;
        if (!sent) break;
        if (s.index == SIZE_MAX)
            sent = PQsendQueryParams(f.conn, s.sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr,
                                     1) == 1;
        else
            sent = PQsendQueryPrepared(f.conn, ("s" + std::to_string(s.index)).c_str(), p.Count(),
                                       p.values.data(), p.lengths.data(), p.formats.data(),
                                       1) == 1;
        if (!sent) break;
    }
    if (sent) sent = PQpipelineSync(f.conn) == 1;
    int16_t status = kOk;
    if (!sent) {
        status = Failure(f, nullptr);
        if (status == kOk) status = kIoError;
    }
    // Every step's result and its end (a preparation's first), then the synchronisation point.
    for (size_t i = 0; i < steps.size(); ++i) {
        Step& s = steps[i];
        if (!sent || f.lost) break;
        if (preparing[i]) {
            PGresult* r = PQgetResult(f.conn);
            if (!r) {
                status = Failure(f, nullptr);
                break;
            }
            ExecStatusType st = PQresultStatus(r);
            if (st == PGRES_COMMAND_OK)
                f.prepared[s.index] = true;
            else if (status == kOk)
                status = st == PGRES_PIPELINE_ABORTED ? kIoError : Failure(f, r);
            PQclear(r);
            while (PGresult* extra = PQgetResult(f.conn))
                PQclear(extra);
        }
        PGresult* r = PQgetResult(f.conn);
        if (!r) {
            status = Failure(f, nullptr);
            break;
        }
        s.result.Reset(r);
        ExecStatusType st = PQresultStatus(r);
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK && status == kOk) {
            status = st == PGRES_PIPELINE_ABORTED ? kIoError : Failure(f, r);
        }
        while (PGresult* extra = PQgetResult(f.conn)) // the step's end (a null result)
            PQclear(extra);
    }
    if (sent && !f.lost) {
        for (int nulls = 0; nulls < 100;) {
            PGresult* r = PQgetResult(f.conn);
            if (!r) {
                ++nulls;
                if (PQstatus(f.conn) != CONNECTION_OK) {
                    f.lost = true;
                    status = kSessionLost;
                    break;
                }
                continue;
            }
            ExecStatusType st = PQresultStatus(r);
            PQclear(r);
            if (st == PGRES_PIPELINE_SYNC) break;
        }
    }
    if (PQpipelineStatus(f.conn) != PQ_PIPELINE_OFF && !PQexitPipelineMode(f.conn)) {
        // Only a broken connection leaves results unread here.
        f.lost = true;
        return kSessionLost;
    }
    if (PQstatus(f.conn) != CONNECTION_OK) {
        f.lost = true;
        return kSessionLost;
    }
    return status;
}

Step Plain(const char* command) {
    Step s;
    s.sql = command;
    return s;
}

// Runs a statement prepared once per connection under the name "s<index>".
template <typename SqlFn>
int16_t Run(PgFile& f, size_t index, SqlFn sql, const Params& p, Result& out, int format = 1) {
    if (f.lost) return kSessionLost;
    const std::string name = "s" + std::to_string(index);
    if (f.prepared.size() <= index) f.prepared.resize(index + 1, false);
    if (!f.prepared[index] && format == 1) {
        // Prepared and run in one round trip.
        std::vector<Step> steps(1);
        steps[0].index = index;
        steps[0].sql = sql();
        steps[0].params = p;
        int16_t status = Pipeline(f, steps);
        out.Reset(steps[0].result.r);
        steps[0].result.r = nullptr;
        return status;
    }
    if (!f.prepared[index]) {
        std::string text = sql();
        out.Reset(PQprepare(f.conn, name.c_str(), text.c_str(), 0, nullptr));
        if (PQresultStatus(out.r) != PGRES_COMMAND_OK) return Failure(f, out.r);
        f.prepared[index] = true;
    }
    out.Reset(PQexecPrepared(f.conn, name.c_str(), p.Count(), p.values.data(), p.lengths.data(),
                             p.formats.data(), format));
    ExecStatusType st = PQresultStatus(out.r);
    if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) return kOk;
    return Failure(f, out.r);
}

// A statement run once (creation, checks): not prepared.
int16_t Once(PgFile& f, const std::string& sql, const Params& p, Result& out, int format = 1) {
    if (f.lost) return kSessionLost;
    out.Reset(PQexecParams(f.conn, sql.c_str(), p.Count(), nullptr, p.values.data(),
                           p.lengths.data(), p.formats.data(), format));
    ExecStatusType st = PQresultStatus(out.r);
    if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) return kOk;
    return Failure(f, out.r);
}

// ---- Statements ----

enum KeyKind {
    kEqual,
    kGreater,
    kGreaterOrEqual,
    kLess,
    kFirst,
    kLast,
    kNext,
    kPrevious,
    kDirect,
    kNextMany,
    kPreviousMany,
    kGroupLast,
    kExists,
    kKeyKinds,
};
enum FileKind {
    kStepFirst,
    kStepLast,
    kStepNext,
    kStepPrevious,
    kDirectNoKey,
    kInsert,
    kUpdate,
    kDelete,
    kReadForms,
    kAddTallies,
    kReadTallies,
    kWriterLock,
    kNotify,
    kTryRecord,
    kUnlockRecord,
    kTryKey,
    kTryKeyShared,
    kUnlockKey,
    kProbeKey,
    kFileKinds,
};

std::string K(int key) {
    return "k" + std::to_string(key);
}
std::string Q(int key) {
    return "q" + std::to_string(key);
}

std::string KeySql(const PgFile& f, int key, int kind) {
    const std::string k = K(key), q = Q(key);
    const std::string select = "SELECT pos, ver, data, " + k + ", " + q + " FROM " + f.table + " ";
    const std::string up = " ORDER BY " + k + ", " + q + " LIMIT 1";
    const std::string down = " ORDER BY " + k + " DESC, " + q + " DESC LIMIT 1";
    switch (kind) {
    case kEqual:
        return select + "WHERE " + k + " = $1::bytea" + up;
    case kGreater:
        return select + "WHERE " + k + " > $1::bytea" + up;
    case kGreaterOrEqual:
        return select + "WHERE " + k + " >= $1::bytea" + up;
    case kLess:
        return select + "WHERE " + k + " < $1::bytea" + down;
    case kFirst:
        return select + "WHERE " + k + " IS NOT NULL" + up;
    case kLast:
        return select + "WHERE " + k + " IS NOT NULL" + down;
    case kNext:
        return select + "WHERE (" + k + ", " + q + ") > ($1::bytea, $2::int8)" + up;
    case kPrevious:
        return select + "WHERE (" + k + ", " + q + ") < ($1::bytea, $2::int8)" + down;
    case kDirect:
        return select + "WHERE pos = $1::int8";
    case kNextMany:
        return select + "WHERE (" + k + ", " + q + ") > ($1::bytea, $2::int8) ORDER BY " + k +
               ", " + q + " LIMIT $3::int8";
    case kPreviousMany:
        return select + "WHERE (" + k + ", " + q + ") < ($1::bytea, $2::int8) ORDER BY " + k +
               " DESC, " + q + " DESC LIMIT $3::int8";
    case kGroupLast:
        return "SELECT " + q + " FROM " + f.table + " WHERE " + k + " = $1::bytea ORDER BY " + k +
               " DESC, " + q + " DESC LIMIT 1";
    case kExists:
        return "SELECT 1 FROM " + f.table + " WHERE " + k + " = $1::bytea LIMIT 1";
    }
    return {};
}

std::string FileSql(const PgFile& f, const FileSpec& spec, int kind) {
    const int keys = static_cast<int>(spec.keys.size());
    const std::string select = "SELECT pos, ver, data, NULL::bytea, 0::int8 FROM " + f.table + " ";
    auto n = [](int i) { return "$" + std::to_string(i); };
    switch (kind) {
    case kStepFirst:
        return select + "ORDER BY pos LIMIT 1";
    case kStepLast:
        return select + "ORDER BY pos DESC LIMIT 1";
    case kStepNext:
        return select + "WHERE pos > $1::int8 ORDER BY pos LIMIT 1";
    case kStepPrevious:
        return select + "WHERE pos < $1::int8 ORDER BY pos DESC LIMIT 1";
    case kDirectNoKey:
        return select + "WHERE pos = $1::int8";
    case kInsert: {
        // A record joins the end of its duplicate group: its sequence is the group's highest
        // plus one (1 for a new value), read on the key's index. Writers of a file take turns
        // (the writer lock), so no other insert can take the same number meanwhile.
        std::string cols = "ver, data", vals = "1, $1::bytea", back = "pos";
        for (int i = 0; i < keys; ++i) {
            const std::string form = n(2 + i) + "::bytea";
            cols += ", " + K(i) + ", " + Q(i);
            vals += ", " + form + ", ";
            if (spec.keys[i].duplicates)
                vals += "CASE WHEN " + form + " IS NULL THEN 0 ELSE (SELECT coalesce(max(" +
                        Q(i) + "), 0) + 1 FROM " + f.table + " WHERE " + K(i) + " = " + form +
                        ") END";
            else
                vals += "0";
            back += ", " + Q(i);
        }
        return "INSERT INTO " + f.table + " (" + cols + ") VALUES (" + vals + ") RETURNING " +
               back;
    }
    case kUpdate: {
        std::string set = "ver = ver + 1, data = $1::bytea";
        for (int i = 0; i < keys; ++i)
            set += ", " + K(i) + " = " + n(2 + 2 * i) + "::bytea, " + Q(i) + " = " +
                   n(3 + 2 * i) + "::int8";
        return "UPDATE " + f.table + " SET " + set + " WHERE pos = " + n(2 + 2 * keys) + "::int8";
    }
    case kDelete:
        return "DELETE FROM " + f.table + " WHERE pos = $1::int8";
    case kReadForms: {
        std::string cols = "ver, data";
        for (int i = 0; i < keys; ++i)
            cols += ", " + K(i) + ", " + Q(i);
        return "SELECT " + cols + " FROM " + f.table + " WHERE pos = $1::int8";
    }
    case kAddTallies:
        return "UPDATE recman_files SET tallies = (SELECT array_agg(t + coalesce(d, 0) ORDER BY "
               "i) FROM unnest(tallies, $2::int8[]) WITH ORDINALITY AS u(t, d, i)) "
               "WHERE name = $1::text";
    case kReadTallies:
        return "SELECT tallies::text FROM recman_files WHERE name = $1::text";
    case kWriterLock:
        return "SELECT pg_advisory_xact_lock($1::int8)";
    case kNotify:
        return "SELECT pg_notify($1::text, '')";
    case kTryRecord:
        return "SELECT pg_try_advisory_lock($1::int4, $2::int4)";
    case kUnlockRecord:
        return "SELECT pg_advisory_unlock($1::int4, $2::int4)";
    case kTryKey:
        return "SELECT pg_try_advisory_lock($1::int8)";
    case kTryKeyShared:
        return "SELECT pg_try_advisory_lock_shared($1::int8)";
    case kUnlockKey:
        return "SELECT pg_advisory_unlock($1::int8)";
    case kProbeKey:
        // Another session holds the key exclusively when a shared lock cannot be had.
        return "SELECT CASE WHEN pg_try_advisory_lock_shared($1::int8) "
               "THEN NOT pg_advisory_unlock_shared($1::int8) ELSE true END";
    }
    return {};
}

PgFile& Pg(Store& store) {
    return *store.server;
}

int16_t RunKey(Store& store, int key, int kind, const Params& p, Result& out) {
    PgFile& f = Pg(store);
    return Run(
        f, kFileKinds + static_cast<size_t>(key) * kKeyKinds + kind,
        [&] { return KeySql(f, key, kind); }, p, out);
}

int16_t RunFile(Store& store, int kind, const Params& p, Result& out, int format = 1) {
    PgFile& f = Pg(store);
    return Run(
        f, kind, [&] { return FileSql(f, store.spec, kind); }, p, out, format);
}

void ReadRow(const Result& res, int i, Row& row) {
    row.pos = res.Int8(i, 0);
    row.ver = res.Int8(i, 1);
    row.data = res.Bytes(i, 2);
    row.formNull = res.Null(i, 3);
    if (row.formNull)
        row.form.clear();
    else
        row.form = res.Bytes(i, 3);
    row.seq = res.Int8(i, 4);
}

// Takes the notices of committed writes that have arrived, without waiting.
void PollNotices(PgFile& f) {
    if (f.lost || !f.conn) return;
    if (!PQconsumeInput(f.conn)) return;
    while (PGnotify* n = PQnotifies(f.conn)) {
        ++f.epoch;
        PQfreemem(n);
    }
}

// ---- Connecting ----

// Connects with the locator's connection string and the keepalive defaults: a holder whose
// machine vanishes loses its locks within about half a minute, and our side notices a
// vanished server as quickly. A password in the locator is refused.
PGconn* Connect(const Locator& locator, int16_t& status) {
    status = kOk;
    g_lastError.clear();
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(locator.connect.c_str(), &error);
    if (!options) {
        g_lastError = std::string("connection string: ") + (error ? error : "unreadable");
        if (error) PQfreemem(error);
        status = kInvalidFileName;
        return nullptr;
    }
    std::vector<std::string> keys, values;
    std::string serverOptions;
    for (PQconninfoOption* o = options; o->keyword; ++o) {
        if (!o->val) continue;
        std::string keyword = o->keyword;
        if (keyword == "password") {
            PQconninfoFree(options);
            g_lastError = "the connection string holds a password; a server file never does "
                          "(use the password file, peer or certificate authentication)";
            status = kInvalidFileName;
            return nullptr;
        }
        if (keyword == "options") {
            serverOptions = o->val;
            continue;
        }
        keys.push_back(keyword);
        values.push_back(o->val);
    }
    PQconninfoFree(options);
    auto fallback = [&](const char* key, const char* value) {
        for (const std::string& k : keys)
            if (k == key) return;
        keys.push_back(key);
        values.push_back(value);
    };
    fallback("connect_timeout", "10");
    fallback("application_name", "recman");
    fallback("keepalives_idle", "10");
    fallback("keepalives_interval", "5");
    fallback("keepalives_count", "3");
    if (serverOptions.find("tcp_keepalives") == std::string::npos)
        serverOptions += " -c tcp_keepalives_idle=10 -c tcp_keepalives_interval=5"
                         " -c tcp_keepalives_count=3";
    if (serverOptions.find("client_connection_check_interval") == std::string::npos)
        serverOptions += " -c client_connection_check_interval=5000";
    keys.push_back("options");
    values.push_back(serverOptions);
    std::vector<const char*> k, v;
    for (size_t i = 0; i < keys.size(); ++i) {
        k.push_back(keys[i].c_str());
        v.push_back(values[i].c_str());
    }
    k.push_back(nullptr);
    v.push_back(nullptr);
    PGconn* conn = PQconnectdbParams(k.data(), v.data(), 0);
    if (!conn || PQstatus(conn) != CONNECTION_OK) {
        g_lastError = conn ? PQerrorMessage(conn) : "out of memory";
        while (!g_lastError.empty() && g_lastError.back() == '\n')
            g_lastError.pop_back();
        PQfinish(conn);
        status = kServerInactive;
        return nullptr;
    }
    // The server's notices ("already exists, skipping") are not for the user's screen.
    PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
    return conn;
}

void Bind(PgFile& f, const Locator& locator, PGconn* conn) {
    f.conn = conn;
    f.name = locator.table;
    f.table = "\"recman_" + locator.table + "\"";
    f.channel = "recman_" + locator.table;
}

std::string TalliesText(const std::vector<int64_t>& t) {
    std::string s = "{";
    for (size_t i = 0; i < t.size(); ++i)
        s += (i ? "," : "") + std::to_string(t[i]);
    return s + "}";
}

bool ParseTallies(const std::string& text, std::vector<int64_t>& out) {
    out.clear();
    if (text.size() < 2 || text.front() != '{' || text.back() != '}') return false;
    std::string body = text.substr(1, text.size() - 2);
    size_t at = 0;
    while (at < body.size()) {
        size_t comma = body.find(',', at);
        std::string part = body.substr(at, comma == std::string::npos ? std::string::npos
                                                                      : comma - at);
        char* end = nullptr;
        long long v = std::strtoll(part.c_str(), &end, 10);
        if (part.empty() || *end) return false;
        out.push_back(v);
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return true;
}

std::string TableSql(const PgFile& f, const FileSpec& spec) {
    std::string sql = "CREATE TABLE " + f.table +
                      " (pos bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, "
                      "ver bigint NOT NULL, data bytea NOT NULL";
    for (size_t i = 0; i < spec.keys.size(); ++i)
        sql += ", " + K(static_cast<int>(i)) + " bytea, " + Q(static_cast<int>(i)) +
               " bigint NOT NULL";
    return sql + ")";
}

std::string IndexSql(const PgFile& f, const FileSpec& spec, size_t i) {
    const std::string k = K(static_cast<int>(i));
    return std::string("CREATE ") + (spec.keys[i].duplicates ? "" : "UNIQUE ") + "INDEX \"recman_" +
           f.name + "_" + k + "\" ON " + f.table + " (" + k + ", " + Q(static_cast<int>(i)) + ")";
}

// ---- Writes: one transaction each, or a savepoint inside the caller's transaction ----

struct RecordKeys {
    std::vector<std::optional<std::string>> forms;
    std::vector<int64_t> seqs;
};

RecordKeys FormsOf(const FileSpec& spec, const std::string& record) {
    RecordKeys keys;
    const auto* data = reinterpret_cast<const uint8_t*>(record.data());
    for (const Key& key : spec.keys) {
        std::string value = KeyValue(key, data);
        const auto* v = reinterpret_cast<const uint8_t*>(value.data());
        if (KeyLeftOut(key, v))
            keys.forms.emplace_back(std::nullopt);
        else
            keys.forms.emplace_back(KeyForm(spec, key, v));
        keys.seqs.push_back(0);
    }
    return keys;
}

int16_t WriterLock(Store& store) {
    Result res;
    return RunFile(store, kWriterLock, Params().Int8(WriterKey(Pg(store).id)), res);
}

// Starts a write: its own transaction, or a savepoint inside the caller's (sent by the caller
// itself when `deferSavepoint`).
int16_t Begin(Store& store, bool deferSavepoint = false) {
    PgFile& f = Pg(store);
    store.opTally.assign(store.spec.keys.size() + 1, 0);
    store.opSavepoint = false;
    if (store.userTransaction && !store.inTransaction) {
        if (int16_t status = Simple(f, "BEGIN")) return status;
        store.inTransaction = true;
        if (int16_t status = WriterLock(store)) {
            Simple(f, "ROLLBACK");
            store.inTransaction = false;
            return status;
        }
    }
    if (store.inTransaction) {
        // A transaction the server has ended by itself (a lost connection) keeps nothing.
        if (PQtransactionStatus(f.conn) != PQTRANS_INTRANS) return kTransactionError;
        store.opSavepoint = true;
        return deferSavepoint ? kOk : Simple(f, "SAVEPOINT w");
    }
    if (int16_t status = Simple(f, "BEGIN")) return status;
    if (int16_t status = WriterLock(store)) {
        Simple(f, "ROLLBACK");
        return status;
    }
    return kOk;
}

int16_t WriteTallies(Store& store, const std::vector<int64_t>& delta) {
    bool any = false;
    for (int64_t d : delta)
        any = any || d != 0;
    if (!any) return kOk;
    Result res;
    Params p;
    p.Text(Pg(store).name).Text(TalliesText(delta));
    return RunFile(store, kAddTallies, p, res);
}

int16_t Notify(Store& store) {
    Result res;
    return RunFile(store, kNotify, Params().Text(Pg(store).channel), res);
}

int16_t Commit(Store& store, bool released = false) {
    PgFile& f = Pg(store);
    ++f.epoch;
    if (store.inTransaction) {
        if (!released)
            if (int16_t status = Simple(f, "RELEASE w")) return status;
        store.txnTally.resize(store.opTally.size(), 0);
        for (size_t i = 0; i < store.opTally.size(); ++i)
            store.txnTally[i] += store.opTally[i];
        return kOk;
    }
    // Counts, the notice to other clients and the commit in one round trip.
    std::vector<Step> steps(2);
    steps[0].index = kAddTallies;
    steps[0].sql = FileSql(f, store.spec, kAddTallies);
    steps[0].params.Text(f.name).Text(TalliesText(store.opTally));
    steps[1].index = kNotify;
    steps[1].sql = FileSql(f, store.spec, kNotify);
    steps[1].params.Text(f.channel);
    steps.push_back(Plain("COMMIT"));
    return Pipeline(f, steps);
}

void Rollback(Store& store) {
    PgFile& f = Pg(store);
    if (f.lost) return;
    if (store.inTransaction) {
        if (store.opSavepoint) {
            Simple(f, "ROLLBACK TO w");
            Simple(f, "RELEASE w");
        }
    } else {
        Simple(f, "ROLLBACK");
    }
}

void AddTally(Store& store, int which, int64_t delta) {
    store.opTally.resize(store.spec.keys.size() + 1, 0);
    store.opTally[which + 1] += delta;
}

int16_t NextSequence(Store& store, int key, const std::string& form, int64_t& seq,
                     bool& newValue) {
    const bool dup = store.spec.keys[key].duplicates;
    Result res;
    if (int16_t status = RunKey(store, key, dup ? kGroupLast : kExists, Params().Bytes(form), res))
        return status;
    newValue = res.Rows() == 0;
    seq = dup ? (newValue ? 1 : res.Int8(0, 0) + 1) : 0;
    return kOk;
}

int16_t ValueStillPresent(Store& store, int key, const std::string& form, bool& present) {
    Result res;
    if (int16_t status = RunKey(store, key, kExists, Params().Bytes(form), res)) return status;
    present = res.Rows() > 0;
    return kOk;
}

uint64_t ReadUnsigned(const uint8_t* p, int length) {
    uint64_t v = 0;
    for (int i = length - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

void WriteUnsigned(uint8_t* p, int length, uint64_t v) {
    for (int i = 0; i < length; ++i, v >>= 8)
        p[i] = static_cast<uint8_t>(v & 0xFF);
}

int16_t FillAutoIncrement(Store& store, std::string& record) {
    auto* data = reinterpret_cast<uint8_t*>(record.data());
    for (size_t k = 0; k < store.spec.keys.size(); ++k) {
        const Key& key = store.spec.keys[k];
        for (size_t s = 0; s < key.segments.size(); ++s) {
            const Segment& seg = key.segments[s];
            if (seg.type != kTypeAutoIncrement) continue;
            uint8_t* field = data + seg.position - 1;
            if (ReadUnsigned(field, seg.length) != 0) continue;
            uint64_t highest = 0;
            auto consider = [&](const std::string& other) {
                if (other.size() >= seg.position - 1u + seg.length)
                    highest = std::max(
                        highest, ReadUnsigned(reinterpret_cast<const uint8_t*>(other.data()) +
                                                  seg.position - 1,
                                              seg.length));
            };
            Result res;
            if (s == 0 && !(seg.flags & kKeyDescending)) {
                if (int16_t status = RunKey(store, static_cast<int>(k), kLast, Params(), res))
                    return status;
                if (res.Rows() > 0) consider(res.Bytes(0, 2));
            } else {
                if (int16_t status = Once(Pg(store), "SELECT data FROM " + Pg(store).table,
                                          Params(), res))
                    return status;
                for (int i = 0; i < res.Rows(); ++i)
                    consider(res.Bytes(i, 0));
            }
            uint64_t limit = seg.length >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * seg.length)) - 1;
            if (highest >= limit) return kDuplicateKey;
            WriteUnsigned(field, seg.length, highest + 1);
        }
    }
    return kOk;
}

void FillRow(const RecordKeys& keys, int key, Row& row) {
    if (key < 0 || key >= static_cast<int>(keys.forms.size())) {
        row.formNull = true;
        row.form.clear();
        row.seq = 0;
        return;
    }
    row.formNull = !keys.forms[key];
    row.form = row.formNull ? std::string() : *keys.forms[key];
    row.seq = keys.seqs[key];
}

int16_t ReadStored(Store& store, int64_t pos, int64_t& ver, std::string& data,
                   RecordKeys& keys) {
    Result res;
    if (int16_t status = RunFile(store, kReadForms, Params().Int8(pos), res)) return status;
    if (res.Rows() == 0) return kConflict; // deleted by another program since it was read
    ver = res.Int8(0, 0);
    data = res.Bytes(0, 1);
    for (size_t k = 0; k < store.spec.keys.size(); ++k) {
        int c = 2 + 2 * static_cast<int>(k);
        if (res.Null(0, c))
            keys.forms.emplace_back(std::nullopt);
        else
            keys.forms.emplace_back(res.Bytes(0, c));
        keys.seqs.push_back(res.Int8(0, c + 1));
    }
    return kOk;
}

int64_t LockRecordPosition(int64_t byte) {
    return byte - (int64_t{1} << 32);
}

} // namespace

const std::string& LastServerError() {
    return g_lastError;
}

// ---- Create, open, close ----

int16_t ServerCreate(const Locator& locator, const FileSpec& spec, bool replace) {
    int16_t status = kOk;
    PGconn* conn = Connect(locator, status);
    if (!conn) return status;
    PgFile f;
    Bind(f, locator, conn);
    auto fail = [&](int16_t st) {
        if (!f.lost) Simple(f, "ROLLBACK");
        PQfinish(f.conn);
        return st;
    };
    Result res;
    if ((status = Simple(f, "BEGIN"))) return fail(status);
    if ((status = Once(f, "SELECT pg_advisory_xact_lock($1::int8)", Params().Int8(kCatalogueKey),
                       res)))
        return fail(status);
    if ((status = Simple(f, "CREATE TABLE IF NOT EXISTS recman_files (name text PRIMARY KEY, "
                            "id serial UNIQUE, spec bytea NOT NULL, owner bytea, "
                            "owner_mode integer NOT NULL DEFAULT 0, tallies bigint[] NOT NULL)")))
        return fail(status == kSessionLost ? status : kCreateIoError);
    if ((status = Once(f, "SELECT id FROM recman_files WHERE name = $1::text",
                       Params().Text(f.name), res)))
        return fail(status);
    std::vector<int64_t> tallies(spec.keys.size() + 1, 0);
    if (res.Rows() > 0) {
        if (!replace) return fail(kFileExists);
        f.id = res.Int4(0, 0);
        // Nobody may have the file open: the open lock, exclusively, for this transaction.
        Result got;
        if ((status = Once(f, "SELECT pg_try_advisory_xact_lock($1::int8)",
                           Params().Int8(OpenKey(f.id)), got)))
            return fail(status);
        if (!got.Bool(0, 0)) return fail(kFileInUse);
        if ((status = Simple(f, ("DROP TABLE IF EXISTS " + f.table).c_str())))
            return fail(status == kSessionLost ? status : kCreateIoError);
        if ((status = Once(f,
                           "UPDATE recman_files SET spec = $2::bytea, owner = NULL, owner_mode = "
                           "0, tallies = $3::int8[] WHERE name = $1::text",
                           Params().Text(f.name).Bytes(spec.bytes).Text(TalliesText(tallies)),
                           res)))
            return fail(status);
    } else {
        if ((status = Once(f,
                           "INSERT INTO recman_files (name, spec, owner_mode, tallies) VALUES "
                           "($1::text, $2::bytea, 0, $3::int8[])",
                           Params().Text(f.name).Bytes(spec.bytes).Text(TalliesText(tallies)),
                           res)))
            return fail(status == kSessionLost ? status : kCreateIoError);
    }
    if ((status = Simple(f, TableSql(f, spec).c_str())))
        return fail(status == kSessionLost ? status : kCreateIoError);
    for (size_t i = 0; i < spec.keys.size(); ++i)
        if ((status = Simple(f, IndexSql(f, spec, i).c_str())))
            return fail(status == kSessionLost ? status : kCreateIoError);
    if ((status = Simple(f, "COMMIT"))) return fail(status);
    PQfinish(f.conn);
    return kOk;
}

int16_t ServerOpen(const Locator& locator, Store& store) {
    store = Store{};
    int16_t status = kOk;
    PGconn* conn = Connect(locator, status);
    if (!conn) return status;
    store.server = new PgFile;
    PgFile& f = *store.server;
    Bind(f, locator, conn);
    Result res;
    status = Once(f,
                  "SELECT id, spec, owner, owner_mode, "
                  "has_table_privilege(format('%I', 'recman_' || name), 'INSERT') "
                  "FROM recman_files WHERE name = $1::text",
                  Params().Text(f.name), res);
    if (status == kFileNotFound || (status == kOk && res.Rows() == 0)) {
        g_lastError = "the server keeps no file \"" + f.name + "\" (yet)";
        status = kFileNotFound;
    }
    if (status == kOk) {
        f.id = res.Int4(0, 0);
        std::string spec = res.Bytes(0, 1);
        if (ParseFileSpec(reinterpret_cast<const uint8_t*>(spec.data()), spec.size(), store.spec) !=
            kOk)
            status = kNotOurFile;
        store.hasOwner = !res.Null(0, 2);
        store.owner = store.hasOwner ? res.Bytes(0, 2) : std::string();
        store.ownerMode = res.Int4(0, 3);
        store.readOnly = !res.Bool(0, 4);
    }
    if (status == kOk) status = Simple(f, ("LISTEN \"" + f.channel + "\"").c_str());
    if (status != kOk) ServerClose(store);
    return status;
}

void ServerClose(Store& store) {
    if (!store.server) return;
    PQfinish(store.server->conn); // ends the session: every lock it held goes with it
    delete store.server;
    store.server = nullptr;
}

// ---- Reads ----

int16_t ServerSeekRow(Store& store, int key, Seek seek, const std::string& form, int64_t seq,
                      int64_t pos, Row& row) {
    Result res;
    Params p;
    int16_t status = kOk;
    auto byKey = [&](int kind) { return RunKey(store, key, kind, p, res); };
    auto byFile = [&](int kind) { return RunFile(store, kind, p, res); };
    switch (seek) {
    case Seek::Equal:
        p.Bytes(form);
        status = byKey(kEqual);
        break;
    case Seek::Greater:
        p.Bytes(form);
        status = byKey(kGreater);
        break;
    case Seek::GreaterOrEqual:
        p.Bytes(form);
        status = byKey(kGreaterOrEqual);
        break;
    case Seek::Less:
        p.Bytes(form);
        status = byKey(kLess);
        break;
    case Seek::First:
        status = byKey(kFirst);
        break;
    case Seek::Last:
        status = byKey(kLast);
        break;
    case Seek::Next:
        p.Bytes(form).Int8(seq);
        status = byKey(kNext);
        break;
    case Seek::Previous:
        p.Bytes(form).Int8(seq);
        status = byKey(kPrevious);
        break;
    case Seek::Direct:
        p.Int8(pos);
        status = key >= 0 ? byKey(kDirect) : byFile(kDirectNoKey);
        break;
    case Seek::StepFirst:
        status = byFile(kStepFirst);
        break;
    case Seek::StepLast:
        status = byFile(kStepLast);
        break;
    case Seek::StepNext:
        p.Int8(pos);
        status = byFile(kStepNext);
        break;
    case Seek::StepPrevious:
        p.Int8(pos);
        status = byFile(kStepPrevious);
        break;
    }
    if (status != kOk) return status == kDuplicateKey ? kIoError : status;
    if (res.Rows() == 0) return kEndOfFile;
    ReadRow(res, 0, row);
    if (row.data.size() < store.spec.recordLength) return kIoError;
    return kOk;
}

int16_t ServerSeekRows(Store& store, int key, Seek seek, const std::string& form, int64_t seq,
                       int limit, std::vector<Row>& rows) {
    Result res;
    Params p;
    p.Bytes(form).Int8(seq).Int8(limit);
    int16_t status = RunKey(store, key, seek == Seek::Next ? kNextMany : kPreviousMany, p, res);
    if (status != kOk) {
        rows.clear();
        return status == kDuplicateKey ? kIoError : status;
    }
    const int n = res.Rows();
    rows.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        ReadRow(res, i, rows[static_cast<size_t>(i)]);
        if (rows[static_cast<size_t>(i)].data.size() < store.spec.recordLength) {
            rows.clear();
            return kIoError;
        }
    }
    return kOk;
}

// ---- Writes ----

int16_t ServerInsert(Store& store, std::string& record, int key, Row& row) {
    PgFile& f = Pg(store);
    // Inside the caller's transaction the savepoint, the insert and its release go to the
    // server together (one round trip per record of a load).
    bool wasInTransaction = store.inTransaction || store.userTransaction;
    int16_t status = Begin(store, wasInTransaction);
    if (status != kOk) return status;
    status = FillAutoIncrement(store, record);
    RecordKeys keys = FormsOf(store.spec, record);
    std::vector<Step> steps;
    if (status == kOk) {
        if (store.opSavepoint) steps.push_back(Plain("SAVEPOINT w"));
        Step insert;
        insert.index = kInsert;
        insert.sql = FileSql(f, store.spec, kInsert);
        insert.params.Bytes(record);
        for (size_t k = 0; k < store.spec.keys.size(); ++k)
            insert.params.Form(keys.forms[k]);
        steps.push_back(std::move(insert));
        if (store.opSavepoint) steps.push_back(Plain("RELEASE w"));
        status = Pipeline(f, steps);
    }
    if (status == kOk) {
        const Result& res = steps[store.opSavepoint ? 1 : 0].result;
        row.pos = res.Rows() > 0 ? res.Int8(0, 0) : 0;
        if (row.pos <= 0 || row.pos >= (int64_t{1} << 32)) status = kIoError;
        for (size_t k = 0; status == kOk && k < store.spec.keys.size(); ++k) {
            keys.seqs[k] = res.Int8(0, 1 + static_cast<int>(k));
            // A value is new to its key when the record is alone in its group.
            const bool fresh = store.spec.keys[k].duplicates ? keys.seqs[k] == 1 : true;
            if (keys.forms[k]) AddTally(store, static_cast<int>(k), fresh ? 1 : 0);
        }
    }
    if (status == kOk) {
        AddTally(store, -1, 1);
        status = Commit(store, /*released=*/true);
    }
    if (status != kOk) {
        Rollback(store);
        return status;
    }
    row.ver = 1;
    row.data = record;
    FillRow(keys, key, row);
    return kOk;
}

int16_t ServerUpdate(Store& store, int64_t pos, int64_t readVer, const std::string& record,
                     int key, Row& row) {
    int16_t status = Begin(store);
    if (status != kOk) return status;
    int64_t ver = 0;
    std::string oldData;
    RecordKeys old;
    status = ReadStored(store, pos, ver, oldData, old);
    if (status == kOk && ver != readVer) status = kConflict;
    RecordKeys keys = FormsOf(store.spec, record);
    std::vector<int> tally(store.spec.keys.size(), 0);
    for (size_t k = 0; status == kOk && k < store.spec.keys.size(); ++k) {
        if (old.forms[k] == keys.forms[k]) {
            keys.seqs[k] = old.seqs[k];
            continue;
        }
        if (!store.spec.keys[k].modifiable) {
            status = kModifiableKeyError;
            break;
        }
        if (keys.forms[k]) {
            bool fresh = false;
            status = NextSequence(store, static_cast<int>(k), *keys.forms[k], keys.seqs[k], fresh);
            if (status == kOk && !fresh && !store.spec.keys[k].duplicates) status = kDuplicateKey;
            tally[k] += fresh ? 1 : 0;
        }
    }
    if (status == kOk) {
        const auto* oldBytes = reinterpret_cast<const uint8_t*>(oldData.data());
        const auto* newBytes = reinterpret_cast<const uint8_t*>(record.data());
        for (const Key& k : store.spec.keys)
            if (!k.modifiable && KeyValue(k, oldBytes) != KeyValue(k, newBytes)) {
                status = kModifiableKeyError;
                break;
            }
    }
    if (status == kOk) {
        Params p;
        p.Bytes(record);
        for (size_t k = 0; k < store.spec.keys.size(); ++k)
            p.Form(keys.forms[k]).Int8(keys.seqs[k]);
        p.Int8(pos);
        Result res;
        status = RunFile(store, kUpdate, p, res);
    }
    for (size_t k = 0; status == kOk && k < store.spec.keys.size(); ++k) {
        if (old.forms[k] == keys.forms[k] || !old.forms[k]) continue;
        bool present = false;
        status = ValueStillPresent(store, static_cast<int>(k), *old.forms[k], present);
        if (!present) tally[k] -= 1;
    }
    if (status == kOk) {
        for (size_t k = 0; k < store.spec.keys.size(); ++k)
            AddTally(store, static_cast<int>(k), tally[k]);
        status = Commit(store);
    }
    if (status != kOk) {
        Rollback(store);
        return status;
    }
    row.pos = pos;
    row.ver = ver + 1;
    row.data = record;
    FillRow(keys, key, row);
    return kOk;
}

int16_t ServerDelete(Store& store, int64_t pos, int64_t readVer) {
    int16_t status = Begin(store);
    if (status != kOk) return status;
    int64_t ver = 0;
    std::string oldData;
    RecordKeys old;
    status = ReadStored(store, pos, ver, oldData, old);
    if (status == kOk && ver != readVer) status = kConflict;
    if (status == kOk) {
        Result res;
        status = RunFile(store, kDelete, Params().Int8(pos), res);
    }
    if (status == kOk) AddTally(store, -1, -1);
    for (size_t k = 0; status == kOk && k < store.spec.keys.size(); ++k) {
        if (!old.forms[k]) continue;
        bool present = false;
        status = ValueStillPresent(store, static_cast<int>(k), *old.forms[k], present);
        if (status == kOk && !present) AddTally(store, static_cast<int>(k), -1);
    }
    if (status == kOk) status = Commit(store);
    if (status != kOk) Rollback(store);
    return status;
}

int16_t ServerEndTransaction(Store& store, bool commit) {
    PgFile& f = Pg(store);
    store.userTransaction = false;
    std::vector<int64_t> tally;
    tally.swap(store.txnTally);
    if (!store.inTransaction) return kOk;
    store.inTransaction = false;
    ++f.epoch;
    if (f.lost) return commit ? kSessionLost : kOk;
    if (PQtransactionStatus(f.conn) != PQTRANS_INTRANS) {
        Simple(f, "ROLLBACK");
        return commit ? kTransactionError : kOk;
    }
    int16_t status = kOk;
    if (commit) {
        status = WriteTallies(store, tally);
        if (status == kOk) status = Notify(store);
        if (status == kOk) status = Simple(f, "COMMIT");
    } else {
        status = Simple(f, "ROLLBACK");
    }
    if (status != kOk && !f.lost && PQtransactionStatus(f.conn) != PQTRANS_IDLE)
        Simple(f, "ROLLBACK");
    return status;
}

int16_t ServerReadTallies(Store& store, int64_t& records, std::vector<int64_t>& distinct) {
    records = 0;
    distinct.assign(store.spec.keys.size(), 0);
    PgFile& f = Pg(store);
    PollNotices(f);
    if (!f.talliesKnown || f.talliesEpoch != f.epoch) {
        // The counts are as of the epoch before the statement: a notice that comes with the
        // answer may be of a commit the statement did not see.
        const uint64_t epoch = f.epoch;
        Result res;
        if (int16_t status = RunFile(store, kReadTallies, Params().Text(f.name), res, 0))
            return status;
        if (res.Rows() != 1 || !ParseTallies(res.Bytes(0, 0), f.tallies) ||
            f.tallies.size() != store.spec.keys.size() + 1) {
            f.talliesKnown = false;
            return kIoError;
        }
        f.talliesKnown = true;
        f.talliesEpoch = epoch;
    }
    const std::vector<int64_t>& t = f.tallies;
    records = t[0];
    for (size_t k = 0; k < distinct.size(); ++k)
        distinct[k] = t[k + 1];
    for (size_t i = 0; i < store.txnTally.size(); ++i) {
        if (i == 0)
            records += store.txnTally[0];
        else if (i - 1 < distinct.size())
            distinct[i - 1] += store.txnTally[i];
    }
    return kOk;
}

int16_t ServerWriteOwner(Store& store, bool set, const std::string& owner, int mode) {
    PgFile& f = Pg(store);
    Params p;
    p.Text(f.name);
    if (set)
        p.Bytes(owner);
    else
        p.Null();
    p.Int4(set ? mode : 0);
    Result res;
    int16_t status = Once(f,
                          "UPDATE recman_files SET owner = $2::bytea, owner_mode = $3::int4 "
                          "WHERE name = $1::text",
                          p, res);
    if (status != kOk) return status;
    store.hasOwner = set;
    store.owner = set ? owner : std::string();
    store.ownerMode = set ? mode : 0;
    return kOk;
}

// ---- Checking and copying ----

int16_t ServerReadRows(Store& store, const std::function<bool(StoredRow&)>& take) {
    PgFile& f = Pg(store);
    if (f.lost) return kSessionLost;
    const size_t keys = store.spec.keys.size();
    std::string sql = "SELECT pos, ver, data";
    for (size_t k = 0; k < keys; ++k)
        sql += ", " + K(static_cast<int>(k)) + ", " + Q(static_cast<int>(k));
    sql += " FROM " + f.table + " WHERE pos > $1::int8 ORDER BY pos LIMIT 10000";
    int64_t after = 0;
    for (;;) {
        Result res;
        if (int16_t status = Once(f, sql, Params().Int8(after), res)) return status;
        if (res.Rows() == 0) return kOk;
        for (int i = 0; i < res.Rows(); ++i) {
            StoredRow row;
            row.pos = res.Int8(i, 0);
            row.ver = res.Int8(i, 1);
            row.data = res.Bytes(i, 2);
            for (size_t k = 0; k < keys; ++k) {
                int c = 3 + 2 * static_cast<int>(k);
                row.formNull.push_back(res.Null(i, c));
                row.forms.push_back(res.Null(i, c) ? std::string() : res.Bytes(i, c));
                row.seqs.push_back(res.Int8(i, c + 1));
            }
            after = row.pos;
            if (!take(row)) return kOk;
        }
    }
}

int16_t ServerWriteRows(Store& store, const std::function<bool(StoredRow&)>& more,
                        int64_t nextPos, const std::vector<int64_t>& tallies) {
    PgFile& f = Pg(store);
    const size_t keys = store.spec.keys.size();
    int16_t status = Simple(f, "BEGIN");
    if (status != kOk) return status;
    std::string cols = "pos, ver, data";
    for (size_t k = 0; k < keys; ++k)
        cols += ", " + K(static_cast<int>(k)) + ", " + Q(static_cast<int>(k));
    std::string copy = "COPY " + f.table + " (" + cols + ") FROM STDIN";
    Result res;
    res.Reset(PQexec(f.conn, copy.c_str()));
    if (PQresultStatus(res.r) != PGRES_COPY_IN) {
        status = Failure(f, res.r);
        Simple(f, "ROLLBACK");
        return status;
    }
    // Text format: bytea as \\x and hex digits (the backslash doubled for COPY).
    static const char digits[] = "0123456789abcdef";
    auto hex = [&](std::string& out, const std::string& bytes) {
        out += "\\\\x";
        for (unsigned char c : bytes) {
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
    };
    std::string line;
    StoredRow row;
    bool ok = true;
    while (ok && more(row)) {
        line = std::to_string(row.pos) + "\t" + std::to_string(row.ver) + "\t";
        hex(line, row.data);
        for (size_t k = 0; k < keys; ++k) {
            line += "\t";
            if (k < row.formNull.size() && !row.formNull[k])
                hex(line, row.forms[k]);
            else
                line += "\\N";
            line += "\t" + std::to_string(k < row.seqs.size() ? row.seqs[k] : 0);
        }
        line += "\n";
        ok = PQputCopyData(f.conn, line.data(), static_cast<int>(line.size())) == 1;
        row = StoredRow{};
    }
    if (PQputCopyEnd(f.conn, ok ? nullptr : "stopped") != 1) ok = false;
    res.Reset(PQgetResult(f.conn));
    if (!ok || PQresultStatus(res.r) != PGRES_COMMAND_OK) {
        status = Failure(f, res.r);
        while (PGresult* r = PQgetResult(f.conn))
            PQclear(r);
        Simple(f, "ROLLBACK");
        return status == kOk ? kIoError : status;
    }
    while (PGresult* r = PQgetResult(f.conn))
        PQclear(r);
    Params p;
    p.Text(f.name).Text(TalliesText(tallies));
    status = Once(f, "UPDATE recman_files SET tallies = $2::int8[] WHERE name = $1::text", p, res);
    if (status == kOk && nextPos > 1) {
        // The next position handed out is nextPos: positions are never used twice.
        Params q;
        q.Text(f.table).Int8(nextPos - 1);
        status = Once(f, "SELECT setval(pg_get_serial_sequence($1::text, 'pos'), $2::int8, true)",
                      q, res);
    }
    if (status == kOk) status = Notify(store);
    if (status == kOk) status = Simple(f, "COMMIT");
    if (status != kOk && !f.lost) Simple(f, "ROLLBACK");
    ++f.epoch;
    return status;
}

int16_t ServerNextPosition(Store& store, int64_t& next) {
    PgFile& f = Pg(store);
    Result res;
    int16_t status = Once(f,
                          "SELECT greatest((SELECT last_value + 1 FROM pg_sequences WHERE "
                          "format('%I.%I', schemaname, sequencename) = "
                          "pg_get_serial_sequence($1::text, 'pos')), "
                          "(SELECT max(pos) + 1 FROM " + f.table + "), 1)::int8",
                          Params().Text(f.table), res);
    if (status != kOk) return status;
    next = res.Rows() == 1 ? res.Int8(0, 0) : 1;
    return kOk;
}

bool ServerCheck(Store& store, std::vector<std::string>& problems) {
    const size_t keyCount = store.spec.keys.size();
    int64_t records = 0;
    std::vector<std::map<std::string, int>> values(keyCount);
    int16_t status = ServerReadRows(store, [&](StoredRow& row) {
        ++records;
        std::string where = "record at position " + std::to_string(row.pos);
        if (row.data.size() < store.spec.recordLength ||
            (!store.spec.variable() && row.data.size() != store.spec.recordLength)) {
            problems.push_back(where + ": length " + std::to_string(row.data.size()));
            return true;
        }
        RecordKeys keys = FormsOf(store.spec, row.data);
        for (size_t k = 0; k < keyCount; ++k) {
            std::optional<std::string> stored;
            if (!row.formNull[k]) stored = row.forms[k];
            if (stored != keys.forms[k])
                problems.push_back(where + ": key " + std::to_string(k) + " out of place");
            if (stored) ++values[k][*stored];
        }
        return true;
    });
    if (status != kOk) {
        problems.push_back("records cannot be read: " + LastServerError());
        return false;
    }
    int64_t tallied = 0;
    std::vector<int64_t> distinct;
    if (ServerReadTallies(store, tallied, distinct) != kOk) {
        problems.push_back("counts cannot be read");
        return false;
    }
    if (tallied != records)
        problems.push_back("record count " + std::to_string(tallied) + ", records " +
                           std::to_string(records));
    for (size_t k = 0; k < keyCount; ++k) {
        if (distinct[k] != static_cast<int64_t>(values[k].size()))
            problems.push_back("key " + std::to_string(k) + ": value count " +
                               std::to_string(distinct[k]) + ", values " +
                               std::to_string(values[k].size()));
        if (!store.spec.keys[k].duplicates)
            for (const auto& [form, n] : values[k])
                if (n > 1) problems.push_back("key " + std::to_string(k) + ": repeated value");
    }
    return problems.empty();
}

std::string ServerSeekPlan(Store& store, int key, Seek seek) {
    int kind = kEqual;
    Params p;
    switch (seek) {
    case Seek::Equal:
        kind = kEqual;
        p.Bytes("a");
        break;
    case Seek::Greater:
        kind = kGreater;
        p.Bytes("a");
        break;
    case Seek::GreaterOrEqual:
        kind = kGreaterOrEqual;
        p.Bytes("a");
        break;
    case Seek::Less:
        kind = kLess;
        p.Bytes("a");
        break;
    case Seek::First:
        kind = kFirst;
        break;
    case Seek::Last:
        kind = kLast;
        break;
    case Seek::Next:
        kind = kNext;
        p.Bytes("a").Int8(0);
        break;
    case Seek::Previous:
        kind = kPrevious;
        p.Bytes("a").Int8(0);
        break;
    default:
        kind = kDirect;
        p.Int8(1);
        break;
    }
    Result res;
    if (Once(Pg(store), "EXPLAIN " + KeySql(Pg(store), key, kind), p, res, 0) != kOk) return "error";
    std::string plan;
    for (int i = 0; i < res.Rows(); ++i)
        plan += res.Bytes(i, 0) + "\n";
    return plan;
}

// ---- Locks ----

int16_t ServerLock(Store& store, int64_t byte, bool exclusive) {
    PgFile& f = Pg(store);
    Result res;
    int16_t status;
    if (byte >= (int64_t{1} << 32)) {
        Params p;
        p.Int4(f.id).Int4(static_cast<int32_t>(static_cast<uint32_t>(LockRecordPosition(byte))));
        status = RunFile(store, kTryRecord, p, res);
    } else {
        int64_t key = byte == 0 ? OpenKey(f.id) : FileKey(f.id);
        status = RunFile(store, exclusive ? kTryKey : kTryKeyShared, Params().Int8(key), res);
    }
    if (status != kOk) return status;
    return res.Rows() == 1 && res.Bool(0, 0) ? kOk : kRecordInUse;
}

void ServerUnlock(Store& store, int64_t byte) {
    PgFile& f = Pg(store);
    Result res;
    if (byte >= (int64_t{1} << 32)) {
        Params p;
        p.Int4(f.id).Int4(static_cast<int32_t>(static_cast<uint32_t>(LockRecordPosition(byte))));
        RunFile(store, kUnlockRecord, p, res);
    } else {
        RunFile(store, kUnlockKey, Params().Int8(byte == 0 ? OpenKey(f.id) : FileKey(f.id)), res);
    }
}

int16_t ServerLockedByOther(Store& store, int64_t byte, bool& locked) {
    PgFile& f = Pg(store);
    locked = false;
    Result res;
    int16_t status =
        RunFile(store, kProbeKey, Params().Int8(byte == 0 ? OpenKey(f.id) : FileKey(f.id)), res);
    if (status != kOk) return status;
    locked = res.Rows() == 1 && res.Bool(0, 0);
    return kOk;
}

uint64_t ServerStamp(Store& store) {
    PgFile& f = Pg(store);
    PollNotices(f);
    return f.epoch;
}

} // namespace recman
