// The reference update server: answers the plugin's check "/io/update.php?MD5=...[&beta=1]" and serves
// one module at "/io/download.php?id=...&ext=so", on 127.0.0.1 only.
//
//   tesmar-updateserver --module FILE --version TEXT [--id ID] [--signature BASE64 | --signature-file FILE]
//                       [--port N] [--log FILE] [--exit-after SECONDS] [--mode MODE] [--download MODE]
//                       [--client DIGEST]
//
// The check answer (--mode):
//   auto     "N" when the plugin's digest is the module's, else the offer (default)
//   offer    always the offer: "1,<id>,<version>,<md5 of the module>[,<signature>]"
//   N, I     those answers;  html  an HTML error page;  invalid  "1,<id>";  odd  "0,<id>,<version>,<md5>"
//   upper    the offer with the digest in upper case
// The download (--download): good (default), corrupt (one byte changed), truncated (first half), html,
// stall (the first half, then nothing more until the client goes away; at most a minute), cut (the whole
// length announced, half sent, the connection closed), oversize (65 MiB announced); "<mode>-once" serves the
// first download in that mode and every later one good.
// Without a signature the offer has four tokens, as from a server that does not sign. With --client, only
// a plugin whose digest is that one gets the mode's answer; every other installation is told "N".
#include <httplib.h>

#include <cctype>
#include <algorithm>
#include <atomic>
#include <cstdio>

#include "util/md5.h"
#include "peer_common.h"

namespace
{
std::string Offer(const std::string& id, const std::string& version, const std::string& digest,
                  const std::string& signature)
{
    return "1," + id + "," + version + "," + digest + (signature.empty() ? "" : "," + signature);
}

std::string CheckAnswer(const std::string& mode, const std::string& clientDigest, const std::string& id,
                        const std::string& version, const std::string& digest, const std::string& signature)
{
    if (mode == "N" || mode == "I")
        return mode;
    if (mode == "html")
        return "<html><head><title>404 Not Found</title></head><body>Not Found</body></html>";
    if (mode == "invalid")
        return "1," + id;
    if (mode == "odd")
        return "0," + id + "," + version + "," + digest;
    if (mode == "upper")
    {
        std::string upper = digest;
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return Offer(id, version, upper, signature);
    }
    if (mode == "auto" && clientDigest == digest)
        return "N";
    return Offer(id, version, digest, signature);
}

std::string DownloadBody(const std::string& mode, const std::string& module)
{
    if (mode == "corrupt" && !module.empty())
    {
        std::string changed = module;
        changed[changed.size() / 2] = static_cast<char>(changed[changed.size() / 2] ^ 0x5a);
        return changed;
    }
    if (mode == "truncated")
        return module.substr(0, module.size() / 2);
    if (mode == "html")
        return "<html><body>Download unavailable</body></html>";
    return module;
}
} // namespace

int main(int argc, char** argv)
{
    peer::Options options(argc, argv);
    bool readable = false;
    const std::string module = options.Has("module") ? peer::ReadFile(options.Get("module"), &readable) : "";
    if (!readable || !options.Has("version"))
    {
        std::fprintf(stderr,
                     "usage: tesmar-updateserver --module FILE --version TEXT [--id ID] [--signature B64 | "
                     "--signature-file FILE] [--port N] [--log FILE] [--exit-after S] [--mode MODE] "
                     "[--download MODE] [--client DIGEST]\n");
        return 2;
    }
    std::string signature = options.Get("signature");
    if (options.Has("signature-file"))
        signature = peer::ReadFile(options.Get("signature-file"), nullptr);
    while (!signature.empty() && std::isspace(static_cast<unsigned char>(signature.back())))
        signature.pop_back();
    peer::OpenLog(options.Get("log"));
    const std::string id = options.Get("id", "release");
    const std::string version = options.Get("version");
    const std::string mode = options.Get("mode", "auto");
    const std::string downloadMode = options.Get("download", "good");
    const std::string client = options.Get("client");
    const std::string digest = MD5StringHex(module);

    std::atomic<int> downloads{0};
    httplib::Server server;
    server.Get("/io/update.php",
               [&](const httplib::Request& request, httplib::Response& response)
               {
                   const std::string clientDigest = request.get_param_value("MD5");
                   if (!client.empty() && clientDigest != client)
                   {
                       peer::Log("other installation, told N: " + peer::Describe(request));
                       response.set_content("N", "text/plain");
                       return;
                   }
                   peer::Log(peer::Describe(request));
                   const std::string body = CheckAnswer(mode, clientDigest, id, version, digest, signature);
                   peer::Log("answer " + body);
                   response.set_content(body, "text/plain");
               });
    server.Get("/io/download.php",
               [&](const httplib::Request& request, httplib::Response& response)
               {
                   peer::Log(peer::Describe(request));
                   if (request.get_param_value("id") != id || request.get_param_value("ext") != "so")
                   {
                       response.status = 404;
                       response.set_content("<html><body>No such download</body></html>", "text/html");
                       return;
                   }
                   // "<mode>-once": the first download as that mode, every later one whole.
                   std::string thisMode = downloadMode;
                   const std::string once = "-once";
                   if (thisMode.size() > once.size() &&
                       thisMode.compare(thisMode.size() - once.size(), once.size(), once) == 0)
                       thisMode =
                           downloads++ == 0 ? thisMode.substr(0, thisMode.size() - once.size()) : "good";
                   if (thisMode == "cut")
                   {
                       // The whole module announced, half of it sent, then the connection closed.
                       response.set_content_provider(module.size(), "application/octet-stream",
                                                     [&](size_t offset, size_t, httplib::DataSink& sink)
                                                     {
                                                         const size_t half = module.size() / 2;
                                                         if (offset < half)
                                                             return sink.write(module.data() + offset,
                                                                               half - offset);
                                                         return false;
                                                     });
                       return;
                   }
                   if (thisMode == "oversize")
                   {
                       // More than any module may be, announced before a byte of it.
                       const size_t size = 65u * 1024u * 1024u;
                       response.set_content_provider(
                           size, "application/octet-stream",
                           [size](size_t offset, size_t, httplib::DataSink& sink)
                           {
                               static const std::string zeros(64 * 1024, '\0');
                               return sink.write(zeros.data(), std::min(zeros.size(), size - offset));
                           });
                       return;
                   }
                   if (thisMode == "stall")
                   {
                       response.set_content_provider(
                           module.size(), "application/octet-stream",
                           [&](size_t offset, size_t, httplib::DataSink& sink)
                           {
                               const size_t half = module.size() / 2;
                               if (offset < half)
                                   return sink.write(module.data() + offset, half - offset);
                               // Holds the transfer open, as a peer that stops sending does.
                               for (int waited = 0; waited < 60000 && sink.is_writable() && !peer::Stopping();
                                    waited += 10)
                                   peer::WaitUnlessStopping(10);
                               return false;
                           });
                       return;
                   }
                   response.set_content(DownloadBody(thisMode, module), "application/octet-stream");
               });
    return peer::Serve(server, options.GetInt("port", 0), options.GetInt("exit-after", 0),
                       "tesmar-updateserver");
}
