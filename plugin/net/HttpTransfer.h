#pragma once
// One non-blocking HTTP transfer over libcurl's multi interface, advanced from the server frame with a
// zero time-out. The auth host and the updater each own one; neither ever waits for the network.
#include <cstddef>
#include <curl/curl.h>
#include <string>

class CaStore;

// Every request names itself to the peer with this User-Agent.
#define TESMAR_USERAGENT "Tesmar"

// A text body collected in memory, bounded so that a hostile or broken peer cannot exhaust the server.
struct BoundedText
{
    std::string* text;
    size_t limit;
    // Set by the writer when the body would pass the limit.
    bool overLimit = false;
};

class HttpTransfer
{
public:
    // What the last Poll saw.
    enum PollResult
    {
        TRANSFER_RUNNING, // still going
        TRANSFER_DONE,    // completed without a libcurl error; the body is the owner's
        TRANSFER_FAILED,  // completed with a libcurl error (already logged with libcurl's text)
        TRANSFER_LOST,    // nothing runs any more but libcurl reported no completion (logged)
        TRANSFER_BROKEN,  // fdset, select or perform failed while running (logged); clean up
    };

    // owner names the class in the log lines ("TSAuthHost", "TSUpdater"); HTTPS peers are verified
    // against the CA store.
    HttpTransfer(const char* owner, const CaStore& caStore) : m_owner(owner), m_caStore(caStore)
    {
        ClearError();
    }
    ~HttpTransfer() { Release(); }
    HttpTransfer(const HttpTransfer&) = delete;
    HttpTransfer& operator=(const HttpTransfer&) = delete;

    // Creates the easy and multi handles; false (nothing left set) when libcurl gives none.
    bool Create();
    // Sets the options in their fixed order and adds the easy handle to the multi handle. postFields null
    // makes a GET. A body announced longer than maxBytes is refused before any of it is written; the
    // writer sets *overLimit when one that did not announce its length passes it. False when any step
    // fails; the handles stay set for the owner's clean-up.
    bool Configure(const std::string& url, const char* postFields, curl_write_callback writer, void* target,
                   long timeoutSeconds, size_t maxBytes, const bool* overLimit);
    // The first non-blocking perform; false when libcurl reported an error.
    bool Start();
    PollResult Poll();
    // After TRANSFER_DONE: true when the server answered with a 2xx status; otherwise logs what it
    // answered, as a failed transfer is logged.
    bool AnsweredSuccess();
    // Lets a transfer that its writer paused go on (libcurl hands over what it held back, at once); does
    // nothing to one that runs.
    void Resume();
    // Removes and destroys the handles (each only if set); the error text is zeroed and the count reset.
    void Release();

    void ClearError();

    // libcurl write callback for text bodies: appends to target->text, or returns 0 (a write error that
    // aborts the transfer) when there is no target or the body would pass its limit.
    static size_t NetWriter(char* data, size_t size, size_t count, void* target);

private:
    bool SetCaStore();
    CURLMcode PerformAll();

    const char* m_owner;
    const CaStore& m_caStore;
    CURL* m_easy = nullptr;
    CURLM* m_multi = nullptr;
    char m_error[CURL_ERROR_SIZE];
    int m_running = 0;
    size_t m_maxBytes = 0;
    const bool* m_overLimit = nullptr;
};
