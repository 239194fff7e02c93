'use strict';
// Server queries from an independent client: what a server browser or a league bot sees of tesmar-sim with
// the plugin loaded and three players on it. Ends the way an admin's service manager would: the console
// closed, then SIGTERM.
const {describe, it, before, after} = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const query = require('steam-server-query');
const {TesmarSim, randomPassword} = require('./lib/tesmar_sim');

const SCENARIO = path.join(__dirname, 'fixtures', 'players.scenario');
// Printed by the scenario's last line: everybody is on the server and validated.
const READY = /\ne2e: players ready\n/;
const HOSTNAME = 'Tesmar e2e query';
// A query is one UDP datagram each way on loopback; retries only cover a slow (sanitizer) build.
const ATTEMPTS = 3;
const TIMEOUT_MS = 3000;
const DEADLINE_MS = 60000;

function rulesByName(answer)
{
    return new Map(answer.rules.map((rule) => [rule.name, rule.value]));
}

describe('tesmar-sim answers server queries', {timeout : 180000}, () => {
    let sim;

    before(async () => {
        sim = await TesmarSim.start([
            '--port', '0', '--rcon-password', randomPassword(), '--transcripts', '--scenario', SCENARIO,
            '+hostname', HOSTNAME
        ]);
        await sim.waitForOutput(READY, DEADLINE_MS);
    });

    after(() => sim && sim.kill());

    it('A2S_INFO (after the challenge): name, map, game, counts with the bot, port and keywords', async () => {
        const info = await query.queryGameServerInfo(sim.udpAddress, ATTEMPTS, TIMEOUT_MS);
        assert.equal(info.name, HOSTNAME);
        assert.equal(info.map, 'de_dust2');
        assert.equal(info.folder, 'cstrike');
        assert.equal(info.game, 'Counter-Strike: Source');
        assert.equal(info.appId, 240);
        assert.equal(info.players, 3);
        assert.equal(info.bots, 1);
        assert.equal(info.maxPlayers, 24);
        assert.equal(info.serverType, 'd');
        assert.equal(info.environment, 'l');
        assert.equal(info.visibility, 0, 'no sv_password is set');
        // The client reads the unsigned 16-bit port as a signed number.
        assert.equal(info.port & 0xffff, sim.udpPort);
        // The client went through the challenge to get here. The keywords are sv_tags, which is how
        // server browsers find protected servers.
        assert.ok(info.keywords.split(',').includes('tesmar'), `keywords: ${info.keywords}`);
        assert.equal(Number(info.gameId & 0xffffffn), 240);
    });

    it('A2S_PLAYER (after the challenge): every player and the bot by name', async () => {
        const answer = await query.queryGameServerPlayer(sim.udpAddress, ATTEMPTS, TIMEOUT_MS);
        assert.equal(answer.playerCount, 3);
        assert.deepEqual(answer.players.map((p) => p.name), [ 'alice', 'bob', 'Bot Carl' ]);
        assert.deepEqual(answer.players.map((p) => p.index), [ 0, 1, 2 ]);
        for (const player of answer.players)
            assert.ok(player.duration > 0 && player.duration < 3600, `${player.name}: ${player.duration}`);
    });

    it("A2S_RULES (after the challenge): the plugin's notify variables and tag, no rcon password",
       async () => {
           const answer = await query.queryGameServerRules(sim.udpAddress, ATTEMPTS, TIMEOUT_MS);
           assert.equal(answer.ruleCount, answer.rules.length);
           const rules = rulesByName(answer);
           assert.equal(rules.get('ts_version'), '4.5RC1');
           // Ok, or "site unreachable" once the first update check finds no update server at this build's
           // address (none runs beside these tests).
           assert.ok([ '1', '7' ].includes(rules.get('ts_status')), `ts_status: ${rules.get('ts_status')}`);
           assert.ok(rules.get('sv_tags').split(',').includes('tesmar'), `sv_tags: ${rules.get('sv_tags')}`);
           assert.ok(!rules.has('rcon_password'));
       });

    it('keeps answering with its console closed, and SIGTERM ends it with status 0', async () => {
        sim.closeConsole();
        const info = await query.queryGameServerInfo(sim.udpAddress, ATTEMPTS, TIMEOUT_MS);
        assert.equal(info.players, 3);
        assert.equal(sim.exit, null, 'end of standard input does not stop the server');

        sim.signal('SIGTERM');
        const exit = await sim.waitForExit();
        assert.deepEqual(exit, {code : 0, signal : null});
        // A clean stop unloads the plugin, which says goodbye to the players still there.
        assert.match(sim.output, /Tesmar: Plugin UNLOADED!/);
        assert.match(sim.output, /\[alice\] menu: \[Tesmar\] Has been disabled \(unloaded\)/);
    });
});
