// A server file: a small text file standing at a data file's path instead of the local
// database, naming the database server that keeps the file and the table set there.
//
//   recman-server 1
//   # lines starting with # are comments
//   connect = host=db1.office port=5432 dbname=rentals user=orbicade
//   table = flats
//
// The first line is exactly "recman-server 1". `connect` is a connection string of the
// server's client library (key=value pairs, or "service=NAME" for an entry of
// pg_service.conf); it never holds a password (the client library's password file, peer or
// certificate authentication provide it). `table` is the table set's name: 1 to 40 of the
// characters a-z, 0-9 and _, starting with a letter; the records live in the table
// "recman_<table>". Blanks around "=" and at line ends are ignored; LF or CR LF line ends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace recman {

constexpr char kLocatorMagic[] = "recman-server 1";
constexpr size_t kLocatorMaxSize = 4096;

struct Locator {
    std::string connect;
    std::string table;
};

// Parses a locator's text. False with a reason in `error` when it is not a sound locator.
bool ParseLocator(std::string_view text, Locator& locator, std::string& error);

// The text of a locator, as `recman` writes it.
std::string LocatorText(const Locator& locator);

// True when the first bytes of a file are those of a locator.
bool LooksLikeLocator(std::string_view head);

// Reads the file at a native path: `isLocator` false when it is anything else (a database,
// a missing file); otherwise 0 with the parsed locator, or 11 for an unusable locator.
// The file is opened as an attacker could have prepared it: no blocking on special files,
// regular files only, at most kLocatorMaxSize bytes read.
int16_t ReadLocator(const std::string& nativePath, Locator& locator, bool& isLocator,
                    std::string* error = nullptr);

// Two locators that name the same table set on the same server have the same identity.
std::string LocatorIdentity(const Locator& locator);

} // namespace recman
