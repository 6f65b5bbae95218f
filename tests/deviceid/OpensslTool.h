// Test data made by the openssl command, an implementation independent of ours:
// DES-CBC with a zero IV and PKCS#5 padding, and Base64 on one line.
#pragma once

#include <string>
#include <vector>

namespace VTQ_TEST {

// Runs argv[0] (looked up on PATH) with `input` on stdin; false unless it exits with 0.
bool RunProgram(const std::vector<std::string>& argv, const std::string& input, std::string& output);

bool OpensslAvailable();
constexpr const char* kNoOpensslMessage = "the openssl command cannot be run here: independent DES check skipped";

// The 16 hex digits of an 8-character pass phrase.
std::string KeyHex(const std::string& passphrase);

// `plain` enciphered under the pass phrase, as raw bytes; false when openssl fails.
bool OpensslDesCbc(const std::string& plain, const std::string& passphrase, std::string& cipher);
// The same, then Base64 without line breaks: an entry's enciphered part.
bool OpensslEncipherIdentity(const std::string& identity, const std::string& passphrase, std::string& base64);

}  // namespace VTQ_TEST
