'use strict';
// Promises over the event-driven remote console client. One session is one TCP connection that logs in
// as soon as it connects.
//
// The end of a command's answer: the server may split a long answer over several packets, so after each
// command the session sends an empty request under another id, which the server answers once everything
// before it was answered. (The client library sends a type of 0, SERVERDATA_RESPONSE_VALUE, as
// EXECCOMMAND, so the request is an empty command and its answer one empty packet.) The client reports
// packets with an id other than its own as 'server' events; that event closes the answer.
const Rcon = require('rcon');

const SERVERDATA_RESPONSE_VALUE = 0;
const SERVERDATA_EXECCOMMAND = 2;
const SESSION_ID = 0x2e2e01;
const END_MARKER_ID = 0x2e2e02;
const DEADLINE_MS = 20000;

function withDeadline(promise, what, onLate)
{
    let timer;
    const late = new Promise((resolve, reject) => {
        timer = setTimeout(() => {
            onLate();
            reject(new Error(`rcon: no answer to ${what} within ${DEADLINE_MS} ms`));
        }, DEADLINE_MS);
    });
    return Promise.race([ promise, late ]).finally(() => clearTimeout(timer));
}

class RconSession
{
    constructor(port)
    {
        this.client = new Rcon('127.0.0.1', port, '', {tcp : true, id : SESSION_ID});
        this.pending = null; // { parts, resolve, reject } of the command in flight
        this.closed = false;
        this.client.on('response', (text) => {
            if (this.pending)
                this.pending.parts.push(text);
        });
        this.client.on('server', () => {
            const pending = this.pending;
            this.pending = null;
            if (pending)
                pending.resolve(pending.parts.join('\n'));
        });
        const onClosed = (why) => {
            this.closed = true;
            const pending = this.pending;
            this.pending = null;
            if (pending)
                pending.reject(new Error(`rcon: the server closed the connection (${why})`));
        };
        this.client.on('end', () => onClosed('end'));
        // A server that closes while our end marker is still unread resets the connection instead.
        this.client.on('error', (error) => {
            if (/ECONNRESET|EPIPE/.test(error.code || error.message))
                onClosed(error.code || error.message);
        });
    }

    // Resolves true when the password is accepted, false when the server refuses it.
    login(password)
    {
        this.client.password = password;
        const outcome = new Promise((resolve, reject) => {
            this.client.once('auth', () => resolve(true));
            this.client.on('error', (error) => {
                if (/Authentication failed/.test(error.message))
                    resolve(false);
                else
                    reject(error);
            });
            this.client.once('end', () => reject(new Error('rcon: connection closed during login')));
        });
        this.client.connect();
        return withDeadline(outcome, 'the login', () => this.close());
    }

    // Runs one console line and resolves with everything it printed (each packet's last line end removed
    // by the client, so parts are joined with one).
    run(line)
    {
        if (this.pending)
            return Promise.reject(new Error('rcon: one command at a time'));
        if (this.closed)
            return Promise.reject(new Error('rcon: the connection is closed'));
        const answer = new Promise((resolve, reject) => { this.pending = {parts : [], resolve, reject}; });
        this.client.send(line, SERVERDATA_EXECCOMMAND, SESSION_ID);
        this.client.send('', SERVERDATA_RESPONSE_VALUE, END_MARKER_ID);
        return withDeadline(answer, JSON.stringify(line), () => this.close());
    }

    close()
    {
        this.closed = true;
        this.client.disconnect();
    }
}

module.exports = {RconSession};
