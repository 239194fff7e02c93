#pragma once
// The simulated server the fuzz targets drive in-process. Booting one costs milliseconds and an input
// must cost microseconds, so a target boots its server once and lets inputs reach it the way clients,
// admins and the network do. Commands that would end the process or load code are taken out of its
// console first: an input that finds them must not stop the run, and a fuzz run may reach nothing but
// this machine.
#include "simfixture.h"

#include <memory>
#include <string>

namespace fuzz
{

struct HostOptions
{
    // The plugin library to load ("" for the engine alone).
    std::string plugin;
    // The TCP remote console's password; the console stays off without one.
    std::string rconPassword;
    // Inputs one server takes before a fresh one replaces it (0: never). What inputs leave behind (aliases,
    // records, bans) makes later inputs slower; a target whose inputs keep nothing from each other that
    // matters is better off with a fresh server now and then.
    int inputsPerServer = 0;
    // Player slots (0: the profile's default).
    int maxPlayers = 0;
};

// Starts a server (the previous one, if any, is shut down first); aborts when it does not start. From
// LLVMFuzzerInitialize, with its arguments: the server keeps what inputs leave in it (records, aliases),
// so libFuzzer's leak check after each input, which takes that for leaks, is switched off for the run;
// leaks are still reported when the process ends.
sim::TestServer& StartServer(const HostOptions& options, int* argc, char*** argv);
// At the start of each input: counts it, and replaces the server by a fresh one with the same options
// when it has taken its share. True when it did (what the target keeps of the old one is gone).
bool BeginInput();
// The server StartServer started.
sim::TestServer& Server();

// A human player kept on the server: slot is his index, or 0; when that slot is empty (he left, was kicked)
// a player of that name connects and joins the team, and slot becomes his index.
int EnsurePlayer(int& slot, const std::string& name, int team);

} // namespace fuzz
