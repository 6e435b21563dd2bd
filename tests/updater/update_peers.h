// Real peers for the update tests: a throw-away CA and server certificate made with the
// openssl CLI, minisign key pairs made with the minisign CLI, and loopback servers (HTTPS,
// plain HTTP, a proxy) run by update_server.py as child processes. Test code only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/common/child_process.h"

namespace tc::testing {

struct MinisignKeyPair {
    std::string publicFile;
    std::string secretFile;
    std::string pubkeyBase64;  // the public-key file in base64, as the settings hold it
};

class UpdateServer {
public:
    // mode "https", "http" or "proxy"; `arg` is the served folder or the proxy's log file.
    UpdateServer(const std::string& mode, const std::string& arg, const std::string& cert = {},
                 const std::string& key = {});
    int port() const { return m_port; }
    std::string url(const std::string& path) const;

private:
    std::unique_ptr<ChildProcess> m_child;
    std::string m_scheme;
    int m_port = 0;
};

struct UpdatePeers {
    std::string dir;     // scratch folder for the whole test program
    std::string served;  // what the servers serve under /files/
    std::string caFile;
    MinisignKeyPair key;
    MinisignKeyPair otherKey;
    std::unique_ptr<UpdateServer> https;

    UpdatePeers() = default;
    UpdatePeers(UpdatePeers&& other) noexcept
        : dir(std::move(other.dir)),
          served(std::move(other.served)),
          caFile(std::move(other.caFile)),
          key(std::move(other.key)),
          otherKey(std::move(other.otherKey)),
          https(std::move(other.https)) {
        other.dir.clear();
    }
    ~UpdatePeers();

    // Made once per test program (removed at its end); also sets TALLOWCREST_TEST_UPDATE_CA_FILE.
    static UpdatePeers& get();

    MinisignKeyPair make_key(const std::string& name) const;
    // Signs `file` (prehashed "ED", or "Ed" with `legacy`) and answers the signature file
    // in base64, as a manifest carries it. Without a trusted comment minisign writes its
    // default one ("timestamp:<n>\tfile:<name>", and "\thashed" for "ED").
    std::string sign(const std::string& file, const MinisignKeyPair& with,
                     const std::optional<std::string>& trusted_comment, bool legacy = false) const;
};

// Small file helpers.
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content, int mode = 0644);
std::string base64(const std::string& bytes);
std::vector<std::string> list_folder(const std::string& path);
std::string make_temp_folder();
// Runs a command; fails the test when it does not exit with 0.
void run_ok(const std::vector<std::string>& command);

}  // namespace tc::testing
