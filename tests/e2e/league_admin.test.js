'use strict';
// A league admin over rcon and a league tool on the engine's log: every admin command answers the rcon
// client with a line, the player reports come back whole, and with "log on" and "logaddress_add" a
// speed-hack kick reaches a UDP listener as one "triggered" line naming the player's Steam ID.
const {describe, it, before, after} = require('node:test');
const assert = require('node:assert/strict');
const dgram = require('node:dgram');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {TesmarSim, randomPassword} = require('./lib/tesmar_sim');
const {RconSession} = require('./lib/rcon_session');

const PASSWORD = randomPassword();
const READY = /\ne2e: players ready\n/;
const DEADLINE_MS = 60000;

// alice and bob play; fast sends 95 user commands a second from t=3, which the plugin kicks about six
// seconds later.
const SCENARIO = [
    'at 0.5 join alice steam=STEAM_0:1:1234 team=t',
    'join bob steam=STEAM_0:0:5678 team=ct',
    'join fast steam=STEAM_0:1:4321 team=ct',
    'at 2 console echo e2e: players ready',
    'at 3 move fast rate=95 buttons=forward angles=0,90,0 speed=250',
    '',
].join('\n');

// Collects the log datagrams sent to one loopback port.
class LogListener
{
    static async open()
    {
        const listener = new LogListener();
        await new Promise((resolve, reject) => {
            listener.socket.once('error', reject);
            listener.socket.bind(0, '127.0.0.1', resolve);
        });
        return listener;
    }

    constructor()
    {
        this.packets = [];
        this.waiters = new Set();
        this.socket = dgram.createSocket('udp4');
        this.socket.on('message', (message) => {
            this.packets.push(message);
            for (const wake of this.waiters)
                wake();
        });
    }

    get port() { return this.socket.address().port; }

    // The first datagram whose text matches; rejects after the deadline.
    waitFor(pattern, deadlineMs)
    {
        return new Promise((resolve, reject) => {
            const check = () => {
                const found = this.packets.find((packet) => pattern.test(packet.toString('latin1')));
                if (!found)
                    return false;
                this.waiters.delete(check);
                clearTimeout(timer);
                resolve(found);
                return true;
            };
            const timer = setTimeout(() => {
                this.waiters.delete(check);
                reject(new Error(`no log datagram matching ${pattern} within ${deadlineMs} ms; got:\n` +
                                 this.packets.map((p) => p.toString('latin1')).join('\n')));
            }, deadlineMs);
            this.waiters.add(check);
            check();
        });
    }

    close() { this.socket.close(); }
}

describe('tesmar-sim for a league admin and a league log tool', {timeout : 180000}, () => {
    let sim;
    let dir;
    let admin;
    let listener;

    before(async () => {
        dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tesmar-e2e-'));
        const scenario = path.join(dir, 'league.scenario');
        fs.writeFileSync(scenario, SCENARIO);
        listener = await LogListener.open();
        sim = await TesmarSim.start([
            '--port', '0', '--rcon-password', PASSWORD, '--scenario', scenario, '+log', 'on', '+logaddress_add',
            `127.0.0.1:${listener.port}`
        ]);
        await sim.waitForOutput(READY, DEADLINE_MS);
        admin = new RconSession(sim.tcpPort);
        assert.equal(await admin.login(PASSWORD), true);
    });

    after(() => {
        if (admin)
            admin.close();
        if (sim)
            sim.kill();
        if (listener)
            listener.close();
        if (dir)
            fs.rmSync(dir, {recursive : true, force : true});
    });

    it('ts_netinfo answers with the table of every player', async () => {
        const table = await admin.run('ts_netinfo');
        assert.match(table, /^Tesmar Client Net Settings:$/m);
        assert.match(table, /^UID  \| Name\s+\| Steam ID\s+\| Rate\/Cmd\/Upd\s+\| Interp \| Pred \| LC$/m);
        assert.match(table, /^#\d+\s+\| alice\s+\| 0:1:1234\s+\| /m);
        assert.match(table, /^#\d+\s+\| bob\s+\| 0:0:5678\s+\| /m);
    });

    it('ts_lo3 says that the sequence started, and why not the second time', async () => {
        assert.match(await admin.run('ts_lo3'), /^\[Tesmar\] Live on three restarts started$/m);
        assert.match(await admin.run('ts_lo3'),
                     /^\[Tesmar\] Unable to execute LO3, LO3\/KO3 already in progress$/m);
    });

    it('ts_kickt says how many players it removed', async () => {
        assert.match(await admin.run('ts_kickt'), /^\[Tesmar\] ts_kickt: kicked 1 player$/m);
        assert.match(await admin.run('ts_kickt'), /^\[Tesmar\] ts_kickt: kicked 0 players$/m);
    });

    it('the speed-hack kick reaches the log listener as one line naming the Steam ID', async () => {
        const packet = await listener.waitFor(/triggered "tesmar_kick" \(protection "speedhack"\)/, DEADLINE_MS);
        const text = packet.toString('latin1');
        // The engine's framing: a connectionless header, "RL", its time stamp, the line and a NUL.
        assert.match(text, /^\xff\xff\xff\xffRL \d\d\/\d\d\/\d{4} - \d\d:\d\d:\d\d: /);
        const line = text.slice(4).replace(/\0$/, '').replace(/\n$/, '');
        assert.equal(line.split('\n').length, 1, line);
        assert.match(line, /"fast<\d+><STEAM_0:1:4321><CT>" triggered "tesmar_kick" \(protection "speedhack"\) /);
        assert.match(line, /\(reason "\[Tesmar\] Speed-Hack Detected"\)$/);
    });
});
