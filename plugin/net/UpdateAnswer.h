#pragma once
// What the update server's answer to a check says. The body comes from a peer on the network and its id
// and version become part of a URL and of a file name beside the running module, so an offer is only
// taken in its plain forms.
#include <string>

struct UpdateAnswer
{
    enum Kind
    {
        // A web page (the body holds "<html>"): the update page is gone.
        PAGE_GONE,
        // "I": the installed module failed the server's integrity check.
        MODULE_TAMPERED,
        // "N".
        UP_TO_DATE,
        // Four fields or more that do not start with "1".
        NO_OFFER,
        // Anything else that is not a well-formed offer.
        INVALID,
        // "1,<id>,<version>,<md5>[,<signature>]", every field in its plain form.
        OFFER,
    };

    Kind kind = INVALID;
    // An offer's fields; the signature is empty for an old four-field server.
    std::string id;
    std::string version;
    std::string digest;
    std::string signature;

    static UpdateAnswer Parse(const std::string& body);
};
