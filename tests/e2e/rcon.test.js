'use strict';
// The remote console from an independent client: login, commands whose effect shows to players, to
// server queries and in the answer text, and quit.
const {describe, it, before, after} = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const query = require('steam-server-query');
const {TesmarSim, randomPassword} = require('./lib/tesmar_sim');
const {RconSession} = require('./lib/rcon_session');

const SCENARIO = path.join(__dirname, 'fixtures', 'players.scenario');
// Printed by the scenario's last line: everybody is on the server and validated.
const READY = /\ne2e: players ready\n/;
const PASSWORD = randomPassword();
const ATTEMPTS = 3;
const TIMEOUT_MS = 3000;
const DEADLINE_MS = 60000;

describe('tesmar-sim remote console', {timeout : 180000}, () => {
    let sim;
    let admin;

    before(async () => {
        sim = await TesmarSim.start(
            [ '--port', '0', '--rcon-password', PASSWORD, '--transcripts', '--scenario', SCENARIO ]);
        await sim.waitForOutput(READY, DEADLINE_MS);
    });

    after(() => {
        if (admin)
            admin.close();
        if (sim)
            sim.kill();
    });

    it('refuses a wrong password and says so on the server console', async () => {
        const intruder = new RconSession(sim.tcpPort);
        try
        {
            assert.equal(await intruder.login(`${PASSWORD}x`), false);
        }
        finally
        {
            intruder.close();
        }
        await sim.waitForOutput(/Bad rcon_password from 127\.0\.0\.1:\d+\n/, DEADLINE_MS);
    });

    it('accepts the right password after one failure from the same address', async () => {
        admin = new RconSession(sim.tcpPort);
        assert.equal(await admin.login(PASSWORD), true);
    });

    it('answers a variable query and status with their text', async () => {
        // As the engine prints a variable: value, default and bounds, then its help line.
        assert.equal(await admin.run('ts_active'),
                     '"ts_active" = "1" ( def. "1" ) min. 0.000000 max. 1.000000\n' +
                         ' - Tesmar Global On/Off - 1=On / 0=Off');
        const status = await admin.run('status');
        assert.match(status, /^map\s+:\s+de_dust2$/m);
        assert.match(status, /^players\s+:\s+3 \(24 max\)$/m);
        assert.match(status, /^# \d+ "alice" STEAM_0:1:1234 /m);
        assert.match(status, /^# \d+ "bob" STEAM_0:0:5678 /m);
        assert.match(status, /^# \d+ "Bot Carl" BOT /m);
    });

    it('ts_active 0 switches the plugin off: variable, players, rules', async () => {
        const mark = sim.output.length;
        await admin.run('ts_active 0');
        assert.match(await admin.run('ts_active'), /^"ts_active" = "0" \( def\. "1" \)/);
        // The human players are told; the transcript shows it.
        await sim.waitForOutput(/\[alice\] hint: TESMAR HAS BEEN DISABLED\n/, DEADLINE_MS, mark);
        await sim.waitForOutput(/\[bob\] hint: TESMAR HAS BEEN DISABLED\n/, DEADLINE_MS, mark);
        const answer = await query.queryGameServerRules(sim.udpAddress, ATTEMPTS, TIMEOUT_MS);
        const rules = new Map(answer.rules.map((rule) => [rule.name, rule.value]));
        assert.equal(rules.get('ts_status'), '0');
        assert.ok(!rules.get('sv_tags').split(',').includes('tesmar'), `sv_tags: ${rules.get('sv_tags')}`);
    });

    it('quit ends the server with status 0', async () => {
        // The answer may arrive before the server closes the connection, or the close may come first.
        const answer = await admin.run('quit').catch((error) => error);
        if (typeof answer === 'string')
            assert.equal(answer, 'Server shutting down.');
        else
            assert.match(answer.message, /closed/);
        const exit = await sim.waitForExit();
        assert.deepEqual(exit, {code : 0, signal : null});
        assert.match(sim.output, /Tesmar: Plugin UNLOADED!/);
    });
});
