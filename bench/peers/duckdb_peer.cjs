// DuckDB peer: does a workload's work in an in-memory DuckDB database.
//
//   node bench/peers/duckdb_peer.cjs WORKLOAD_DIR OUT_DIR THREADS
//
// THREADS is "default" or a number (applied with SET threads=N). Loads every
// base relation from its CSV, derives each relation with CREATE TABLE ... AS
// SELECT (bag semantics, no DISTINCT) in rule order, writes each derived
// relation to OUT_DIR/<name>.csv and prints "version <v>" and one
// "count <name> <rows>" line per derived relation.
'use strict';
const fs = require('fs');
const path = require('path');
const { createRequire } = require('module');

const peersDir = process.env.BENCH_PEERS_DIR || path.join(__dirname, '..', '.peers');
const { DuckDBInstance } = createRequire(path.join(peersDir, 'package.json'))('@duckdb/node-api');

function quote(text) {
  return "'" + text.replace(/'/g, "''") + "'";
}

async function main() {
  const [workloadDir, outDir, threads] = process.argv.slice(2);
  if (!workloadDir || !outDir || !threads) {
    console.error('usage: duckdb_peer.cjs WORKLOAD_DIR OUT_DIR THREADS');
    process.exit(2);
  }
  const workload = JSON.parse(fs.readFileSync(path.join(workloadDir, 'workload.json'), 'utf8'));
  const instance = await DuckDBInstance.create(':memory:');
  const con = await instance.connect();
  if (threads !== 'default') await con.run(`SET threads = ${Number(threads)}`);

  const version = (await con.runAndReadAll('SELECT version()')).getRows()[0][0];
  console.log(`version ${version}`);

  for (const t of workload.tables) {
    const columns = [];
    for (let i = 0; i < t.columns; i++) columns.push(`'c${i}': 'VARCHAR'`);
    await con.run(
      `CREATE TABLE ${t.name} AS SELECT * FROM read_csv(${quote(path.resolve(workloadDir, t.csv))}, ` +
      `header = false, delim = ',', auto_detect = false, columns = {${columns.join(', ')}})`);
  }
  for (const d of workload.derived) {
    await con.run(`CREATE TABLE ${d.name} AS ${d.sql}`);
    await con.run(`COPY ${d.name} TO ${quote(path.resolve(outDir, d.name + '.csv'))} (FORMAT csv, HEADER false)`);
    const rows = (await con.runAndReadAll(`SELECT count(*) FROM ${d.name}`)).getRows()[0][0];
    console.log(`count ${d.name} ${rows}`);
  }
  con.closeSync();
  instance.closeSync();
}

main().catch((err) => {
  console.error(err && err.stack ? err.stack : String(err));
  process.exit(1);
});
