#pragma once
// Plays a parsed scenario into a running server: each directive when game time reaches it.
#include "scenario.h"

#include <map>
#include <ostream>
#include <string>

namespace sim
{
class DedicatedServer;
}

namespace simcli
{

class LiveOutput;

class ScenarioRunner
{
public:
    ScenarioRunner(sim::DedicatedServer& server, const Scenario& scenario, LiveOutput& output,
                   std::ostream& notes);

    // Runs, in file order, every directive whose time has come at now, the engine's clock (game time that
    // runs on through a pause).
    void RunDue(double now);
    bool Finished() const { return m_next >= m_scenario.directives.size(); }

private:
    void Run(const Directive& d);
    void Join(const Directive& d);
    void Move(const Directive& d, int index);
    // Prints, for every human player, whom the voice server lets him hear.
    void PrintVoice();
    // The client index of the player the directive names, or 0 with a note when he is not on the server.
    int Find(const Directive& d, const std::string& name);
    void Note(const Directive& d, const std::string& text);

    sim::DedicatedServer& m_server;
    const Scenario& m_scenario;
    LiveOutput& m_output;
    std::ostream& m_notes;
    size_t m_next = 0;
    // Scenario name -> user id of the client it joined as. Players are found by user id, not by name,
    // because the plugin may clean a name on connect.
    std::map<std::string, int> m_userIds;
};

} // namespace simcli
