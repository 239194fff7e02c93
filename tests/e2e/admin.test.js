'use strict';
// An admin on a full 64-player server: the whole status reply over rcon although it spans several
// packets, and a login that still gets in while 40 connections sit idle without ever logging in.
const {describe, it, before, after} = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const {TesmarSim, randomPassword} = require('./lib/tesmar_sim');
const {RconSession} = require('./lib/rcon_session');

const PLAYERS = 64;
const IDLE_CONNECTIONS = 40;
const PASSWORD = randomPassword();
const READY = /\ne2e: server full\n/;
const DEADLINE_MS = 60000;

// Long names (the engine keeps 31 bytes), so the status reply is larger than one packet's 4096 bytes.
function playerName(n)
{
    return `player_${String(n).padStart(2, '0')}_with_a_long_name`;
}

function writeScenario(dir)
{
    const lines = [ '# 64 players join at once; all are validated by the echo.', 'at 0.5' ];
    for (let n = 1; n <= PLAYERS; ++n)
        lines.push(`join ${playerName(n)} steam=STEAM_0:0:${1000 + n} team=${n % 2 ? 't' : 'ct'} ` +
                   `ping=${10 + n} loss=${n % 5}`);
    lines.push('at 2 console echo e2e: server full', '');
    const file = path.join(dir, 'full.scenario');
    fs.writeFileSync(file, lines.join('\n'));
    return file;
}

function openIdle(port)
{
    return new Promise((resolve, reject) => {
        const socket = net.createConnection(port, '127.0.0.1');
        socket.once('connect', () => resolve(socket));
        socket.once('error', reject);
    });
}

describe('tesmar-sim for an admin on a full server', {timeout : 180000}, () => {
    let sim;
    let dir;
    const idle = [];
    const sessions = [];

    before(async () => {
        dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tesmar-e2e-'));
        sim = await TesmarSim.start([
            '--port', '0', '--maxplayers', String(PLAYERS), '--rcon-password', PASSWORD, '--scenario',
            writeScenario(dir)
        ]);
        await sim.waitForOutput(READY, DEADLINE_MS);
    });

    after(() => {
        for (const socket of idle)
            socket.destroy();
        for (const session of sessions)
            session.close();
        if (sim)
            sim.kill();
        if (dir)
            fs.rmSync(dir, {recursive : true, force : true});
    });

    it('status over rcon: the header and all 64 players, across packets', async () => {
        const admin = new RconSession(sim.tcpPort);
        sessions.push(admin);
        assert.equal(await admin.login(PASSWORD), true);
        const status = await admin.run('status');
        assert.ok(status.length > 4096, `the reply is ${status.length} bytes`);
        assert.match(status, /^hostname: /m);
        assert.match(status, /^version : 1\.0\.0\.34\//m);
        assert.match(status, /^udp\/ip  :  127\.0\.0\.1:\d+$/m);
        assert.match(status, /^players :  64 \(64 max\)$/m);
        const rows = status.split('\n').filter((line) => /^# \d+ "/.test(line));
        assert.equal(rows.length, PLAYERS);
        for (let n = 1; n <= PLAYERS; ++n)
        {
            const row = rows.find((line) => line.includes(`"${playerName(n)}"`));
            assert.ok(row, `${playerName(n)} is listed`);
            // connected time, ping, loss, state, address
            assert.match(row, new RegExp(`STEAM_0:0:${1000 + n} \\d\\d:\\d\\d ${10 + n} ${n % 5} active ` +
                                         `127\\.0\\.0\\.1:\\d+$`));
        }
    });

    it(`${IDLE_CONNECTIONS} idle connections do not lock an admin out`, async () => {
        for (let i = 0; i < IDLE_CONNECTIONS; ++i)
            idle.push(await openIdle(sim.tcpPort));
        const admin = new RconSession(sim.tcpPort);
        sessions.push(admin);
        assert.equal(await admin.login(PASSWORD), true);
        assert.equal(await admin.run('echo still in'), 'still in');
        await sim.waitForOutput(/rcon from "127\.0\.0\.1:\d+": command "echo still in"\n/, DEADLINE_MS);
    });
});
