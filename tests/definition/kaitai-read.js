// Reads frames with Kaitai Struct's own compiler and JavaScript runtime, for comparison with
// the program's reader: node kaitai-read.js MODULES DEFINITION HEX..., the definition in
// JSON (.json) or, through js-yaml, as its .ksy file.
// Prints one JSON line per frame: {"ok": true, "leaves": [[path, value], ...]} with every
// leaf in read order (instances after each object's fields, a repeat as id[i]), or
// {"ok": false, "error": text}.
'use strict';
const fs = require('fs');
const path = require('path');
const modules = process.argv[2];
const compiler = require(path.join(modules, 'kaitai-struct-compiler'));
const KaitaiStream = require(path.join(modules, 'kaitai-struct', 'KaitaiStream'));
const text = fs.readFileSync(process.argv[3], 'utf8');
const ksy = process.argv[3].endsWith('.ksy')
    ? require(path.join(modules, 'js-yaml')).load(text)
    : JSON.parse(text);

function value(v) {
    if (typeof v === 'bigint') return v.toString();
    // JavaScript numbers are exact to 2^53: beyond, the comparison does not look.
    if (typeof v === 'number' && Math.abs(v) > 2 ** 53) return 'inexact';
    if (typeof v === 'number') {
        if (Number.isInteger(v)) return v.toString();
        // A float by its bits: exact, whatever either side's way of printing numbers.
        const b = Buffer.alloc(8);
        b.writeDoubleBE(v);
        return 'float ' + b.toString('hex');
    }
    if (typeof v === 'boolean') return v ? 'true' : 'false';
    if (typeof v === 'string') return "'" + v + "'";
    if (v instanceof Uint8Array) return 'bytes ' + Buffer.from(v).toString('hex');
    return '?';
}

function isObject(v) {
    return v !== null && typeof v === 'object' && !(v instanceof Uint8Array) && !Array.isArray(v);
}

function leaves(obj, prefix, out) {
    const put = (name, v) => {
        const p = prefix ? prefix + '.' + name : name;
        if (isObject(v)) leaves(v, p, out);
        else out.push([p, value(v)]);
    };
    for (const key of Object.keys(obj)) {
        if (key.startsWith('_')) continue;
        const v = obj[key];
        if (v === undefined || v === null) continue;
        if (Array.isArray(v)) v.forEach((item, i) => put(key + '[' + i + ']', item));
        else put(key, v);
    }
    // Value instances are getters on the type's prototype, in the order they were declared.
    const proto = Object.getPrototypeOf(obj);
    for (const name of Object.getOwnPropertyNames(proto)) {
        const d = Object.getOwnPropertyDescriptor(proto, name);
        if (d && typeof d.get === 'function') put(name, obj[name]);
    }
}

compiler.compile('javascript', ksy, null, false).then(files => {
    const source = files[Object.keys(files)[0]];
    const module = { exports: {} };
    const load = new Function('module', 'exports', 'require', 'define', source);
    load(module, module.exports, m => (m === 'kaitai-struct/KaitaiStream' ? KaitaiStream : require(m)), undefined);
    const exported = module.exports;
    const Root = typeof exported === 'function' ? exported : Object.values(exported)[0];
    for (const hex of process.argv.slice(4)) {
        try {
            const root = new Root(new KaitaiStream(Buffer.from(hex, 'hex')));
            const out = [];
            leaves(root, '', out);
            console.log(JSON.stringify({ ok: true, leaves: out }));
        } catch (e) {
            console.log(JSON.stringify({ ok: false, error: String(e && e.message ? e.message : e) }));
        }
    }
}).catch(e => {
    console.error('kaitai-read: ' + (e && e.message ? e.message : e));
    process.exit(2);
});
