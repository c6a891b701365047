// What korvo-diag serve prints: a per-launch name under .localhost, the port, the launch code.
export const LAUNCH_ADDRESS = /http:\/\/[0-9a-f]{32}\.localhost:\d+\/[0-9a-f]{64}\//;
