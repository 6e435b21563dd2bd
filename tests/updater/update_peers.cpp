/*
 * Builds real peers for the update tests with outside tools: openssl makes a CA and a server
 * certificate, minisign makes key pairs and signatures, and update_server.py runs each loopback
 * server as a child process. UpdatePeers::get builds one shared set on its first call: a scratch
 * folder under /tmp with a served subfolder, the certificates, two key pairs, the CA environment
 * variable and, last, the HTTPS server. UpdateServer learns its port from the first line its child
 * prints. The static object's destructor stops the server before it removes the folder. The
 * helpers read, write, list and encode files for the tests.
 */
#include "tests/updater/update_peers.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#ifndef TC_UPDATE_SERVER_SCRIPT
#error "TC_UPDATE_SERVER_SCRIPT must name update_server.py"
#endif

namespace tc::testing {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The temporary stream is flushed and closed at the end of its statement, so chmod sees the whole
// file. Write errors go unreported.
void write_file(const std::string& path, const std::string& content, int mode) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    chmod(path.c_str(), static_cast<mode_t>(mode));
}

std::string base64(const std::string& bytes) {
    // The encoded length counts a terminating NUL. For example, 3 bytes give 4 characters plus 1,
    // and the resize below drops back to 4.
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

// Names come in readdir order, unsorted. A folder that cannot be opened gives an empty list.
std::vector<std::string> list_folder(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(dir);
    }
    return names;
}

std::string make_temp_folder() {
    std::string path = "/tmp/tc-updater-test-XXXXXX";
    // On failure the template path comes back with its XXXXXX intact, and the test is only marked
    // failed.
    if (mkdtemp(path.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    return path;
}

// A failed ASSERT here returns from run_ok alone, so the caller goes on running.
void run_ok(const std::vector<std::string>& command) {
    ChildResult result = run_child(command);
    ASSERT_EQ(result.exit_code, 0)
        << command[0] << ": " << result.standard_error << result.standard_output;
}

UpdateServer::UpdateServer(const std::string& mode, const std::string& arg, const std::string& cert,
                           const std::string& key)
    : m_scheme(mode) {
    std::vector<std::string> command = {"/usr/bin/env", "python3", TC_UPDATE_SERVER_SCRIPT, mode,
                                        arg};
    // The certificate and key are passed only when a certificate is given.
    if (!cert.empty()) command.insert(command.end(), {cert, key});
    m_child = std::make_unique<ChildProcess>(command);
    // Up to 60 s for python to start: a loaded machine (parallel ctest, builds) can take long.
    for (int i = 0; i < 3000 && m_port == 0; ++i) {
        std::string out = m_child->output();
        if (out.find('\n') != std::string::npos) {
            // The child prints its port as the first line. atoi stops at the newline.
            m_port = std::atoi(out.c_str());
            break;
        }
        // A child that has exited leaves the loop at once, with the port still 0.
        if (!m_child->running()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The failure is not fatal: the object exists with port 0, and url() then names port 0.
    if (m_port == 0)
        ADD_FAILURE() << "the " << mode << " server did not start: " << m_child->error_output();
}

std::string UpdateServer::url(const std::string& path) const {
    return m_scheme + "://127.0.0.1:" + std::to_string(m_port) + path;
}

MinisignKeyPair UpdatePeers::make_key(const std::string& name) const {
    MinisignKeyPair pair{dir + "/" + name + ".pub", dir + "/" + name + ".key", {}};
    // -f overwrites an existing pair and -W leaves the secret key without a password, so sign
    // needs no prompt.
    run_ok({"/usr/bin/minisign", "-G", "-f", "-W", "-p", pair.publicFile, "-s", pair.secretFile});
    // The whole public-key file, comment line included, is encoded.
    pair.pubkeyBase64 = base64(read_file(pair.publicFile));
    return pair;
}

std::string UpdatePeers::sign(const std::string& file, const MinisignKeyPair& with,
                              const std::optional<std::string>& trusted_comment,
                              bool legacy) const {
    // The signature is written next to the signed file, replacing any earlier one.
    std::string sig = file + ".minisig";
    std::vector<std::string> command = {
        "/usr/bin/minisign", "-S", "-s", with.secretFile, "-m", file, "-x", sig};
    if (trusted_comment) command.insert(command.end(), {"-t", *trusted_comment});
    if (legacy) command.push_back("-l");
    run_ok(command);
    return base64(read_file(sig));
}

UpdatePeers::~UpdatePeers() {
    // The server child stops before the folder it serves is deleted.
    https.reset();  // stops the server
    if (!dir.empty()) std::filesystem::remove_all(dir);
}

UpdatePeers& UpdatePeers::get() {
    // Built once, on the first call. If the local is moved into the static, the move constructor
    // clears its dir, so the local's destructor does not delete the shared folder.
    static UpdatePeers peers_object = [] {
        UpdatePeers peers;
        UpdatePeers* p = &peers;
        p->dir = make_temp_folder();
        p->served = p->dir + "/served";
        mkdir(p->served.c_str(), 0755);
        const std::string& d = p->dir;
        p->caFile = d + "/ca.pem";
        // A throw-away CA and a certificate for 127.0.0.1 signed by it.
        run_ok({"/usr/bin/openssl",
                "req",
                "-x509",
                "-newkey",
                "ec",
                "-pkeyopt",
                "ec_paramgen_curve:prime256v1",
                "-nodes",
                "-keyout",
                d + "/ca.key",
                "-out",
                p->caFile,
                "-days",
                "2",
                "-subj",
                "/CN=Updater Test CA",
                "-addext",
                "basicConstraints=critical,CA:TRUE",
                "-addext",
                "keyUsage=critical,keyCertSign"});
        run_ok({"/usr/bin/openssl", "req", "-newkey", "ec", "-pkeyopt",
                "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", d + "/server.key", "-out",
                d + "/server.csr", "-subj", "/CN=127.0.0.1"});
        // Clients check an address against the subjectAltName IP entry, not the common name.
        write_file(d + "/server.ext", "subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n");
        // The certificate is signed by the throw-away CA and is valid for two days.
        run_ok({"/usr/bin/openssl", "x509", "-req", "-in", d + "/server.csr", "-CA", p->caFile,
                "-CAkey", d + "/ca.key", "-CAcreateserial", "-out", d + "/server.pem", "-days", "2",
                "-extfile", d + "/server.ext"});
        p->key = p->make_key("key");
        p->otherKey = p->make_key("other");
        // Set before any test that calls get builds its clients, and before the HTTPS server
        // starts.
        setenv("TALLOWCREST_TEST_UPDATE_CA_FILE", p->caFile.c_str(), 1);
        p->https = std::make_unique<UpdateServer>("https", p->served, d + "/server.pem",
                                                  d + "/server.key");
        return peers;
    }();
    return peers_object;
}

}  // namespace tc::testing
