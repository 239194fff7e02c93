#pragma once
// Who hears whom on voice. The game sets every pair through SetClientListening.

#define INTERFACEVERSION_VOICESERVER "VoiceServer002"

class IVoiceServer
{
public:
    virtual ~IVoiceServer() {}
    // Whether receiver currently hears sender (client indices, 1-based).
    virtual bool GetClientListening(int receiver, int sender) = 0;
    // Set whether receiver hears sender; true when the pair was valid and recorded.
    virtual bool SetClientListening(int receiver, int sender, bool listen) = 0;
};
