#include "net/HttpTransfer.h"

#include <cstring>
#include <sys/select.h>

#include "messaging/Messaging.h"
#include "net/CaStore.h"
#include "net/TransferError.h"

// Only web peers: an admin's ts_authhost text must not make the plugin read local files or speak
// other protocols.
static const char* const ALLOWED_PROTOCOLS = "http,https";

// The module's own libcurl resolves names with c-ares inside the transfer's polls: no lookup thread
// outlives a transfer or is joined when one ends, so the engine may unload the plugin at any time.
bool HttpTransfer::Create()
{
    Release();
    m_easy = curl_easy_init();
    if (!m_easy)
        return false;
    m_multi = curl_multi_init();
    if (!m_multi)
    {
        curl_easy_cleanup(m_easy);
        m_easy = nullptr;
        return false;
    }
    return true;
}

void HttpTransfer::ClearError()
{
    std::memset(m_error, 0, sizeof(m_error));
}

bool HttpTransfer::Configure(const std::string& url, const char* postFields, curl_write_callback writer,
                             void* target, long timeoutSeconds, size_t maxBytes, const bool* overLimit)
{
    m_running = 0;
    m_maxBytes = maxBytes;
    m_overLimit = overLimit;
    ClearError();
    if (!m_easy || !m_multi)
        return false;
    // TLS 1.2 at least, asked for on every transfer rather than left to how the TLS library was built.
    if (curl_easy_setopt(m_easy, CURLOPT_USERAGENT, TESMAR_USERAGENT) != CURLE_OK ||
        curl_easy_setopt(m_easy, CURLOPT_TIMEOUT, timeoutSeconds) != CURLE_OK ||
        curl_easy_setopt(m_easy, CURLOPT_CONNECTTIMEOUT, timeoutSeconds) != CURLE_OK ||
        curl_easy_setopt(m_easy, CURLOPT_ERRORBUFFER, m_error) != CURLE_OK ||
        curl_easy_setopt(m_easy, CURLOPT_PROTOCOLS_STR, ALLOWED_PROTOCOLS) != CURLE_OK ||
        curl_easy_setopt(m_easy, CURLOPT_REDIR_PROTOCOLS_STR, ALLOWED_PROTOCOLS) != CURLE_OK ||
        curl_easy_setopt(m_easy, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2) != CURLE_OK ||
        curl_easy_setopt(m_easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBytes)) != CURLE_OK ||
        curl_easy_setopt(m_easy, CURLOPT_URL, url.c_str()) != CURLE_OK || !SetCaStore())
        return false;
    if (postFields && curl_easy_setopt(m_easy, CURLOPT_POSTFIELDS, postFields) != CURLE_OK)
        return false;
    if (curl_easy_setopt(m_easy, CURLOPT_WRITEFUNCTION, writer) != CURLE_OK ||
        curl_easy_setopt(m_easy, CURLOPT_WRITEDATA, target) != CURLE_OK)
        return false;
    return curl_multi_add_handle(m_multi, m_easy) == CURLM_OK;
}

// libcurl verifies peers and host names by default, but its TLS library knows no CA store of its own: the
// host's is named on every transfer (none: nothing is trusted and every HTTPS peer is refused).
bool HttpTransfer::SetCaStore()
{
    const std::string& file = m_caStore.File();
    const std::string& directory = m_caStore.Directory();
    return curl_easy_setopt(m_easy, CURLOPT_CAINFO, file.empty() ? nullptr : file.c_str()) == CURLE_OK &&
           curl_easy_setopt(m_easy, CURLOPT_CAPATH, directory.empty() ? nullptr : directory.c_str()) ==
               CURLE_OK;
}

CURLMcode HttpTransfer::PerformAll()
{
    CURLMcode result;
    do
        result = curl_multi_perform(m_multi, &m_running);
    while (result == CURLM_CALL_MULTI_PERFORM);
    return result;
}

bool HttpTransfer::Start()
{
    return m_multi && PerformAll() == CURLM_OK;
}

HttpTransfer::PollResult HttpTransfer::Poll()
{
    if (!m_multi)
        return TRANSFER_BROKEN;
    if (m_running != 0)
    {
        fd_set readSet, writeSet, errorSet;
        FD_ZERO(&readSet);
        FD_ZERO(&writeSet);
        FD_ZERO(&errorSet);
        int maxFd = -1;
        if (curl_multi_fdset(m_multi, &readSet, &writeSet, &errorSet, &maxFd) != CURLM_OK)
        {
            tsLog(true, "[Tesmar] DEBUG: Failed to get fdsets in %s::Poll()\n", m_owner);
            return TRANSFER_BROKEN;
        }
        // A zero time-out only reports readiness; the frame never waits here.
        timeval zero = {0, 0};
        if (select(maxFd + 1, &readSet, &writeSet, &errorSet, &zero) == -1)
        {
            tsLog(true, "[Tesmar] DEBUG: Select Failed in %s::Poll()\n", m_owner);
            return TRANSFER_BROKEN;
        }
        if (PerformAll() != CURLM_OK)
        {
            tsLog(true, "[Tesmar] DEBUG: Error occured in %s::Poll()\n", m_owner);
            return TRANSFER_BROKEN;
        }
        return TRANSFER_RUNNING;
    }

    int queued = 0;
    CURLMsg* message;
    while ((message = curl_multi_info_read(m_multi, &queued)) != nullptr)
    {
        if (message->msg != CURLMSG_DONE)
            continue;
        if (message->data.result == CURLE_OK)
            return TRANSFER_DONE;
        tsLog(true, "[Tesmar] %s returned - %s\n", m_owner,
              TransferError::Describe(message->data.result, m_error, m_maxBytes, m_overLimit && *m_overLimit)
                  .c_str());
        return TRANSFER_FAILED;
    }
    tsLog(true, "[Tesmar] DEBUG: Error occured in %s::Poll() after transfer complete\n", m_owner);
    return TRANSFER_LOST;
}

bool HttpTransfer::AnsweredSuccess()
{
    long status = 0;
    if (!m_easy || curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK)
        return false;
    if (status >= 200 && status < 300)
        return true;
    char* redirect = nullptr;
    if (curl_easy_getinfo(m_easy, CURLINFO_REDIRECT_URL, &redirect) != CURLE_OK)
        redirect = nullptr;
    tsLog(true, "[Tesmar] %s returned - %s\n", m_owner,
          TransferError::DescribeStatus(status, redirect).c_str());
    return false;
}

void HttpTransfer::Resume()
{
    if (m_easy)
        curl_easy_pause(m_easy, CURLPAUSE_CONT);
}

void HttpTransfer::Release()
{
    if (m_easy && m_multi)
        curl_multi_remove_handle(m_multi, m_easy);
    if (m_multi)
        curl_multi_cleanup(m_multi);
    if (m_easy)
        curl_easy_cleanup(m_easy);
    m_multi = nullptr;
    m_easy = nullptr;
    m_running = 0;
    ClearError();
}

size_t HttpTransfer::NetWriter(char* data, size_t size, size_t count, void* target)
{
    BoundedText* sink = static_cast<BoundedText*>(target);
    if (!sink || !sink->text)
        return 0;
    const size_t bytes = size * count;
    if (bytes > sink->limit || sink->text->size() > sink->limit - bytes)
    {
        sink->overLimit = true;
        return 0;
    }
    sink->text->append(data, bytes);
    return bytes;
}
