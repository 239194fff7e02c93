'use strict';
// Runs tesmar-sim as a child process in real time and reads what it prints. Every wait has a deadline,
// and a server that is still running when a test file ends is killed, so a failed test never leaves one
// behind.
const {spawn} = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');

// Upper bounds only: an AddressSanitizer build starts and answers several times slower than a normal one.
const START_DEADLINE_MS = 60000;
const EXIT_DEADLINE_MS = 30000;

function simPath()
{
    const exe = process.env.TESMAR_SIM || path.resolve(__dirname, '../../../build/bin/tesmar-sim');
    if (!fs.existsSync(exe))
        throw new Error(`tesmar-sim not found at ${exe} (set TESMAR_SIM to the built binary)`);
    return exe;
}

// The tests' module of the build (TESMAR_PLUGIN, set by ctest), or the build's default when unset.
function pluginArgs()
{
    const plugin = process.env.TESMAR_PLUGIN;
    if (!plugin)
        return [];
    if (!fs.existsSync(plugin))
        throw new Error(`the tests' module is not at ${plugin} (TESMAR_PLUGIN)`);
    return [ '--plugin', plugin ];
}

function randomPassword()
{
    return crypto.randomBytes(12).toString('hex');
}

class TesmarSim
{
    // args: the command line after the binary. Resolves once both ports are printed.
    static async start(args)
    {
        const sim = new TesmarSim(args);
        try
        {
            const udp = await sim.waitForOutput(/\[tesmar-sim\] UDP 127\.0\.0\.1:(\d+)\n/, START_DEADLINE_MS);
            const tcp = await sim.waitForOutput(/\[tesmar-sim\] TCP 127\.0\.0\.1:(\d+)\n/, START_DEADLINE_MS);
            sim.udpPort = Number(udp[1]);
            sim.tcpPort = Number(tcp[1]);
        }
        catch (error)
        {
            sim.kill();
            throw error;
        }
        return sim;
    }

    constructor(args)
    {
        this.output = '';
        this.errors = '';
        this.exit = null; // { code, signal } once the process ended
        this.waiters = new Set();
        // The test's own arguments come last, so a --plugin of its own wins.
        this.child = spawn(simPath(), pluginArgs().concat(args), {stdio : [ 'pipe', 'pipe', 'pipe' ]});
        this.child.stdout.setEncoding('utf8');
        this.child.stderr.setEncoding('utf8');
        this.child.stdout.on('data', (text) => {
            this.output += text;
            this.wake();
        });
        this.child.stderr.on('data', (text) => { this.errors += text; });
        // Writing to the console of a server that already quit must not crash the test process.
        this.child.stdin.on('error', () => {});
        this.exited = new Promise((resolve) => {
            const ended = (code, signal) => {
                if (this.exit)
                    return;
                this.exit = {code, signal};
                this.wake();
                resolve(this.exit);
            };
            this.child.on('exit', ended);
            this.child.on('error', (error) => {
                this.errors += `spawn: ${error.message}\n`;
                ended(null, null);
            });
        });
    }

    get udpAddress() { return `127.0.0.1:${this.udpPort}`; }

    wake()
    {
        for (const waiter of [...this.waiters])
            waiter();
    }

    // Resolves with the match of pattern in what the server printed from offset `from` on; rejects when the
    // deadline passes or the server ends first, quoting the output so a failure says what was printed.
    waitForOutput(pattern, deadlineMs, from = 0)
    {
        return new Promise((resolve, reject) => {
            const check = () => {
                const match = pattern.exec(this.output.slice(from));
                if (match)
                {
                    done();
                    resolve(match);
                }
                else if (this.exit)
                {
                    done();
                    reject(new Error(
                        `tesmar-sim ended (${JSON.stringify(this.exit)}) before printing ${pattern}` +
                        `\n--- stdout\n${this.output}\n--- stderr\n${this.errors}`));
                }
            };
            const timer = setTimeout(() => {
                done();
                reject(new Error(`tesmar-sim did not print ${pattern} within ${deadlineMs} ms` +
                                 `\n--- stdout\n${this.output}\n--- stderr\n${this.errors}`));
            }, deadlineMs);
            const done = () => {
                clearTimeout(timer);
                this.waiters.delete(check);
            };
            this.waiters.add(check);
            check();
        });
    }

    // Resolves with { code, signal } when the process ends; rejects (and kills it) past the deadline.
    async waitForExit(deadlineMs = EXIT_DEADLINE_MS)
    {
        let timer;
        const late = new Promise((resolve, reject) => {
            timer = setTimeout(() => reject(new Error(`tesmar-sim still running after ${deadlineMs} ms`)),
                               deadlineMs);
        });
        try
        {
            return await Promise.race([ this.exited, late ]);
        }
        catch (error)
        {
            this.kill();
            throw error;
        }
        finally
        {
            clearTimeout(timer);
        }
    }

    closeConsole() { this.child.stdin.end(); }

    signal(name) { this.child.kill(name); }

    // Unconditional end for clean-up after a failure: SIGKILL, since a stuck server may ignore SIGTERM.
    kill()
    {
        if (!this.exit)
            this.child.kill('SIGKILL');
    }
}

module.exports = {
    TesmarSim,
    randomPassword
};
