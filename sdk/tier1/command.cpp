#include "tier1/convar.h"

#include <cstring>

namespace
{
// Every control character and the space separate arguments; bytes of multi-byte text never do.
bool IsBlank(char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    return u != 0 && u <= ' ';
}

bool HasBlank(const char* p)
{
    for (; *p; ++p)
    {
        if (IsBlank(*p))
            return true;
    }
    return false;
}
} // namespace

CCommand::CCommand()
{
    Reset();
}

CCommand::CCommand(int nArgC, const char* const* ppArgV)
{
    SetArgs(nArgC, ppArgV);
}

CCommand::CCommand(const CCommand& other)
{
    Rebase(other);
}

CCommand& CCommand::operator=(const CCommand& other)
{
    if (this != &other)
        Rebase(other);
    return *this;
}

// The argument pointers point into the object's own buffer, so a copy must point into its copy.
void CCommand::Rebase(const CCommand& other)
{
    m_nArgC = other.m_nArgC;
    m_nArgSOffset = other.m_nArgSOffset;
    std::memcpy(m_szLine, other.m_szLine, sizeof(m_szLine));
    std::memcpy(m_szArgV, other.m_szArgV, sizeof(m_szArgV));
    for (int i = 0; i < m_nArgC; ++i)
        m_ppArgV[i] = m_szArgV + (other.m_ppArgV[i] - other.m_szArgV);
}

void CCommand::Reset()
{
    m_nArgC = 0;
    m_nArgSOffset = 0;
    m_szLine[0] = '\0';
    m_szArgV[0] = '\0';
}

bool CCommand::Tokenize(const char* pCommand)
{
    Reset();
    if (!pCommand)
        return false;

    bool bComplete = true;
    size_t nLength = std::strlen(pCommand);
    if (nLength >= sizeof(m_szLine))
    {
        nLength = sizeof(m_szLine) - 1;
        bComplete = false;
    }
    std::memcpy(m_szLine, pCommand, nLength);
    while (nLength > 0 && (m_szLine[nLength - 1] == '\n' || m_szLine[nLength - 1] == '\r'))
        --nLength;
    m_szLine[nLength] = '\0';

    // Each argument takes at most one byte more in m_szArgV than it took in the line (its terminator),
    // and is followed by a blank, a closing quote or the end; so the line always fits. The check
    // below holds that up should the rules ever change.
    size_t nOut = 0;
    const char* p = m_szLine;
    for (;;)
    {
        while (IsBlank(*p))
            ++p;
        if (!*p)
            break;
        if (m_nArgC == COMMAND_MAX_ARGC)
        {
            bComplete = false;
            break;
        }
        if (m_nArgC == 1)
            m_nArgSOffset = static_cast<int>(p - m_szLine);

        char* pArg = m_szArgV + nOut;
        if (*p == '"')
        {
            // Quoted: blanks belong to the argument; an unterminated quote runs to the end of the line.
            ++p;
            while (*p && *p != '"' && nOut < sizeof(m_szArgV) - 1)
                m_szArgV[nOut++] = *p++;
            if (*p == '"')
                ++p;
        }
        else
        {
            while (*p && !IsBlank(*p) && nOut < sizeof(m_szArgV) - 1)
                m_szArgV[nOut++] = *p++;
        }
        m_szArgV[nOut++] = '\0';
        m_ppArgV[m_nArgC++] = pArg;
        if (nOut >= sizeof(m_szArgV))
        {
            bComplete = bComplete && !*p;
            break;
        }
    }
    if (m_nArgC <= 1)
        m_nArgSOffset = static_cast<int>(nLength);
    return bComplete;
}

bool CCommand::SetArgs(int nArgC, const char* const* ppArgV)
{
    Reset();
    bool bComplete = true;
    if (nArgC > COMMAND_MAX_ARGC)
    {
        nArgC = COMMAND_MAX_ARGC;
        bComplete = false;
    }

    size_t nLine = 0;
    size_t nOut = 0;
    for (int i = 0; i < nArgC; ++i)
    {
        const char* pArg = (ppArgV && ppArgV[i]) ? ppArgV[i] : "";
        size_t nArg = std::strlen(pArg);
        // The line quotes what would otherwise split or vanish when typed back in.
        bool bQuote = nArg == 0 || HasBlank(pArg);
        size_t nLineNeed = (i > 0 ? 1 : 0) + nArg + (bQuote ? 2 : 0);
        if (nOut + nArg + 1 > sizeof(m_szArgV) || nLine + nLineNeed + 1 > sizeof(m_szLine))
        {
            bComplete = false;
            break;
        }

        if (i > 0)
            m_szLine[nLine++] = ' ';
        if (i == 1)
            m_nArgSOffset = static_cast<int>(nLine);
        if (bQuote)
            m_szLine[nLine++] = '"';
        std::memcpy(m_szLine + nLine, pArg, nArg);
        nLine += nArg;
        if (bQuote)
            m_szLine[nLine++] = '"';

        std::memcpy(m_szArgV + nOut, pArg, nArg + 1);
        m_ppArgV[m_nArgC++] = m_szArgV + nOut;
        nOut += nArg + 1;
    }
    m_szLine[nLine] = '\0';
    if (m_nArgC <= 1)
        m_nArgSOffset = static_cast<int>(nLine);
    return bComplete;
}
