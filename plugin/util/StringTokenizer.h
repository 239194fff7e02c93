#ifndef TESMAR_UTIL_STRINGTOKENIZER_H
#define TESMAR_UTIL_STRINGTOKENIZER_H

#include <string>

// Splits answers of the auth host and the update server, and console arguments, at a delimiter of one or
// more characters. The text is normalised once in the constructor so that no token is ever empty: runs of
// the delimiter count as one, and a delimiter at either end is dropped.
class StringTokenizer
{
public:
    // An empty text or an empty delimiter gives a tokenizer without tokens.
    StringTokenizer(const std::string& text, const std::string& delimiter);

    // Occurrences of the delimiter in the remaining text (left to right, without overlap) plus one; 0 when
    // nothing remains.
    int countTokens() const;
    bool hasMoreTokens() const;

    // The text before the next delimiter, consumed together with that delimiter; the whole remaining text
    // when there is no delimiter left; "" when nothing remains.
    std::string nextToken();
    // As nextToken() with another delimiter for this one step; the remaining text is not normalised again.
    // An empty delimiter hands out the whole remaining text.
    std::string nextToken(const std::string& delimiter);
    int nextIntToken();
    double nextFloatToken();
    std::string remainingString() const;
    // nextToken() with every occurrence of the filter text taken out of it.
    std::string filterNextToken(const std::string& filter);

private:
    void Normalise();

    std::string m_tokenStr;
    // Tokens are handed out by moving this offset; cutting them off the front would copy the rest each time.
    std::string::size_type m_pos = 0;
    std::string m_delimiter;
};

#endif
